#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>


namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {

bool has_skipped_name(const fs::path& path) {
    const fs::path name = path.filename();
    return foundation::text::is_valid_utf8(name.native()) && is_skipped_dir_name(name.native());
}

using Visitor = std::function<void(const SkillWalkItem&)>;

// The entry's own type (a link as a link) as the listing gave it, so that a walk of many small
// folders pays no stat per entry; a file system that gives no types is asked with lstat.
fs::file_type own_type(const fs::directory_entry& entry, std::error_code& error) {
    if (entry.is_symlink(error)) return fs::file_type::symlink;
    if (!error && entry.is_directory(error)) return fs::file_type::directory;
    if (!error && entry.is_regular_file(error)) return fs::file_type::regular;
    if (error) return fs::file_type::none;
    return entry.symlink_status(error).type();
}

/// The folders being listed, innermost last; depth first without recursion, so that a deep tree
/// cannot exhaust the stack.
class WalkStack {
public:
    explicit WalkStack(const Visitor& visit) : visit_(visit) {}

    void enter(const fs::path& folder) {
        std::error_code error;
        fs::directory_iterator listing(folder, error);
        if (error) return visit_(SkillWalkFailure{folder, error});
        open_.push_back(std::move(listing));
    }

    void run() {
        while (!open_.empty()) {
            fs::directory_iterator& listing = open_.back();
            if (listing == fs::directory_iterator()) {
                open_.pop_back();
                continue;
            }
            const fs::directory_entry entry = *listing;
            std::error_code listing_error;
            listing.increment(listing_error);  // a failed step ends this folder's listing
            if (!has_skipped_name(entry.path())) report(entry);
            if (listing_error) visit_(SkillWalkFailure{entry.path().parent_path(), listing_error});
        }
    }

private:
    void report(const fs::directory_entry& entry) {
        std::error_code error;
        const fs::file_type type = own_type(entry, error);
        if (error) return visit_(SkillWalkFailure{entry.path(), error});
        visit_(SkillDirEntry{entry.path(), type});
        if (type == fs::file_type::directory) enter(entry.path());
    }

    const Visitor& visit_;
    std::vector<fs::directory_iterator> open_;
};

}  // namespace

bool is_skipped_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kToolFolders = {"node_modules", "target", "__pycache__"};
    return name.starts_with('.') || std::find(kToolFolders.begin(), kToolFolders.end(), name) != kToolFolders.end();
}

std::string SkillWalkFailure::message() const {
    return "cannot read '" + foundation::text::to_utf8_lossy(path.native()) + "': " + error.message();
}

void walk_skill_directories(const fs::path& root, const Visitor& visit) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(root, error);
    if (!error && own.type() == fs::file_type::not_found) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) return visit(SkillWalkFailure{root, error});
    visit(SkillDirEntry{root, own.type()});
    // The root is entered even through a link: a skills folder may link in a skill kept elsewhere.
    if (!fs::is_directory(root, error)) return;
    WalkStack stack(visit);
    stack.enter(root);
    stack.run();
}

std::optional<fs::path> next_skill_dir_entry(fs::directory_iterator& listing) {
    while (listing != fs::directory_iterator()) {
        fs::path path = listing->path();
        std::error_code error;
        listing.increment(error);  // a failed step ends the listing
        if (!has_skipped_name(path)) return path;
    }
    return std::nullopt;
}

fs::directory_iterator list_skill_dir(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return {};
    return listing;
}

}  // namespace plumewise::core::storage
