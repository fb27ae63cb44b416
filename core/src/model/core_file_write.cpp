/*
 * Creates or replaces whole files through the shared atomic writer, using one temporary-name
 * policy and one attempt limit throughout. Both write_file_atomic overloads create missing parent
 * folders first, while create_file_whole does not. The link-keeping form resolves the target
 * before it joins the same path, and the _or_io forms wrap the others to pass the code of a
 * std::system_error to throw_io.
 */
#include "plumewise/core/model/core_file_write.hpp"

#include <system_error>

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

// As the system counts them when it follows links itself.
constexpr int kMaxLinkHops = 40;

// The file a chain of links ends at; it need not exist yet.
fs::path final_link_target(fs::path path) {
    // Follows one link per turn. Hops 0 to 39 follow 40 links; if the path is still a link at hop
    // 40 it throws, which also ends a cycle such as a -> b -> a.
    for (int hop = 0;; ++hop) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        // A status error ends the walk too, so a dangling link yields the missing path it points
        // to, ready to be created.
        if (error || !fs::is_symlink(status)) return path;
        if (hop == kMaxLinkHops) throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        const fs::path target = fs::read_symlink(path, error);
        if (error) throw std::system_error(error);
        // A relative target counts from the folder of its link: /a/b/link pointing to ../c becomes
        // /a/b/../c, with the ".." left for the system to resolve.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

// Names are random; running out of redraws means something else is filling the folder.
constexpr int kNameAttempts = 100;

const foundation::files::TempNamePolicy& temp_names() {
    static const foundation::files::TempNamePolicy names = foundation::files::random_temp_names(std::string(kAtomicTempPrefix));
    return names;
}

void create_parent(const fs::path& target) {
    // A bare file name has an empty parent path and needs no folder.
    if (const fs::path folder = target.parent_path(); !folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw std::system_error(error);
    }
}

}  // namespace

void write_file_atomic(const fs::path& target, std::string_view bytes) {
    create_parent(target);
    foundation::files::write_file_atomically(target, bytes, temp_names(), kNameAttempts);
}

void write_file_atomic(const fs::path& target, std::string_view bytes, fs::perms mode) {
    create_parent(target);
    foundation::files::write_file_atomically(target, bytes, temp_names(), kNameAttempts, mode);
}

void create_file_whole(const fs::path& target, std::string_view bytes) {
    foundation::files::create_file_whole(target, bytes, temp_names(), kNameAttempts);
}

void write_file_atomic_keeping_link(const fs::path& target, std::string_view bytes) {
    // The folders created are those of the final target, not of the link.
    write_file_atomic(final_link_target(target), bytes);
}

void write_file_atomic_or_io(const fs::path& target, std::string_view bytes) {
    try {
        write_file_atomic(target, bytes);
    } catch (const std::system_error& failure) {
        throw_io(failure.code());
    }
}

void write_file_atomic_or_io(const fs::path& target, std::string_view bytes, fs::perms mode) {
    try {
        write_file_atomic(target, bytes, mode);
    } catch (const std::system_error& failure) {
        throw_io(failure.code());
    }
}

void create_file_whole_or_io(const fs::path& target, std::string_view bytes) {
    try {
        create_file_whole(target, bytes);
    } catch (const std::system_error& failure) {
        throw_io(failure.code());
    }
}

}  // namespace plumewise::core::model
