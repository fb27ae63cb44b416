// The tree copy of managed folders, on descriptors: each entry is opened relative to its folder and
// never through a link, so a link swapped in during the copy is refused rather than followed, and
// no path is looked up again from the root for every file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/copy_file_contents.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;
using foundation::files::UniqueFd;

namespace {

struct ListingCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;

/// Opens `name` in the folder `folder_fd` without following a link; a link there is refused.
UniqueFd open_no_follow(int folder_fd, const char* name, int flags, const fs::path& path, LinkRefusal refuse_link) {
    const int fd = ::openat(folder_fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == ELOOP) throw refuse_link(path);
    model::throw_io_from_errno();
}

Listing list_folder(UniqueFd folder) {
    DIR* listing = ::fdopendir(folder.get());
    if (listing == nullptr) model::throw_io_from_errno();
    static_cast<void>(folder.release());  // the listing closes it now
    return Listing(listing);
}

void copy_regular_file(int from_folder, int to_folder, const char* name, const fs::path& path,
                       LinkRefusal refuse_link) {
    // Non-blocking, so that a pipe put in the file's place cannot hold the copy; it is refused below.
    const UniqueFd from = open_no_follow(from_folder, name, O_RDONLY | O_NONBLOCK, path, refuse_link);
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) model::throw_io_from_errno();
    if (!S_ISREG(status.st_mode)) refuse_unsupported(path);
    UniqueFd to(::openat(to_folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IWUSR));
    if (!to) model::throw_io_from_errno();
    // The source's permissions as they are, whatever the umask says.
    if (::fchmod(to.get(), status.st_mode & 07777) != 0) model::throw_io_from_errno();
    model::throw_if_failed(foundation::files::copy_file_contents(from.get(), to.get()));
    if (!to.close()) model::throw_io_from_errno();
}

void copy_folder_entries(DIR* from, int to_folder, const fs::path& from_path, LinkRefusal refuse_link);

void copy_subfolder(int from_folder, int to_folder, const char* name, const fs::path& path, LinkRefusal refuse_link) {
    Listing from = list_folder(open_no_follow(from_folder, name, O_RDONLY | O_DIRECTORY, path, refuse_link));
    if (::mkdirat(to_folder, name, 0777) != 0 && errno != EEXIST) model::throw_io_from_errno();
    const UniqueFd to(::openat(to_folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) model::throw_io_from_errno();
    copy_folder_entries(from.get(), to.get(), path, refuse_link);
}

unsigned char entry_type(DIR* folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat status {};
    if (::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) model::throw_io_from_errno();
    return IFTODT(status.st_mode);
}

void copy_folder_entries(DIR* from, int to_folder, const fs::path& from_path, LinkRefusal refuse_link) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(from);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const fs::path path = from_path / name;
        switch (entry_type(from, *entry)) {
            case DT_LNK:
                throw refuse_link(path);
            case DT_DIR:
                copy_subfolder(::dirfd(from), to_folder, name, path, refuse_link);
                break;
            case DT_REG:
                copy_regular_file(::dirfd(from), to_folder, name, path, refuse_link);
                break;
            default:
                refuse_unsupported(path);
        }
    }
    if (errno != 0) model::throw_io_from_errno();
}

}  // namespace

void copy_tree_refusing_links(const fs::path& source, const fs::path& target, LinkRefusal refuse_link) {
    const std::optional<fs::file_type> root_type = own_file_type(source);
    if (root_type == fs::file_type::symlink) throw refuse_link(source);
    if (root_type != fs::file_type::directory) {
        model::throw_io(std::make_error_code(root_type ? std::errc::not_a_directory : std::errc::no_such_file_or_directory));
    }
    std::error_code error;
    fs::create_directories(target, error);
    model::throw_if_failed(error);

    Listing from = list_folder(open_no_follow(AT_FDCWD, source.c_str(), O_RDONLY | O_DIRECTORY, source, refuse_link));
    const UniqueFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!to) model::throw_io_from_errno();
    copy_folder_entries(from.get(), to.get(), source, refuse_link);
}

}  // namespace plumewise::core::project_state
