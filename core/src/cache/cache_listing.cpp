// What the cache commands see of the cache: entries per kind, their sizes, and their removal.

#include <algorithm>

#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

/// The folders directly inside `dir` that are not links, sorted.
std::vector<fs::path> real_subfolders(const fs::path& dir) {
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // The type is that of the entry itself, so a link to a folder shows up as a link and is
        // left out. A failed query throws at once, before the next increment can overwrite the
        // error.
        const fs::file_type type = it->symlink_status(error).type();
        model::throw_if_failed(error);
        if (type == fs::file_type::directory) folders.push_back(it->path());
    }
    model::throw_if_failed(error);
    // Directory iteration has no defined order; sorting makes listings repeatable.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Depth counts the levels below dir: 1 lists its direct subfolders, while 3 descends two levels
// and lists the folders on the third. A branch that ends sooner adds nothing, and 0 acts like 1.
void collect_entries(const fs::path& dir, unsigned depth, std::vector<fs::path>& entries) {
    for (fs::path& folder : real_subfolders(dir)) {
        if (depth <= 1) {
            entries.push_back(std::move(folder));
        } else {
            collect_entries(folder, depth - 1, entries);
        }
    }
}

}  // namespace

std::vector<fs::path> ContentCache::list_entries(const fs::path& kind_dir, unsigned depth) {
    std::vector<fs::path> entries;
    collect_entries(kind_dir, depth, entries);
    return entries;
}

// A kind whose folder does not exist yet reports zero entries and bytes. A failure while sizing an
// entry is passed on, so totals are never returned with an entry silently missing.
ContentSourceStats ContentCache::summarize(CacheIdentity::Kind kind) const {
    const fs::path kind_dir = root_ / std::string(cache_kind_dir_name(kind));
    std::error_code ignored;
    if (!fs::is_directory(kind_dir, ignored)) return {};
    ContentSourceStats stats;
    for (const fs::path& entry : list_entries(kind_dir, entry_depth(kind))) {
        ++stats.entry_count;
        stats.total_bytes += dir_size_recursive(entry);
    }
    return stats;
}

// Adds up the lengths of regular files. A link counts 0, whether it is the path itself or lies
// inside, and the walk does not enter linked folders, since the iterator follows no directory
// links by default.
std::uint64_t dir_size_recursive(const fs::path& path) {
    if (project_state::own_file_type(path) == fs::file_type::symlink) return 0;
    std::uint64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator walk(path, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::file_status status = walk->symlink_status(error);
        model::throw_if_failed(error);
        if (status.type() != fs::file_type::regular) continue;
        total += walk->file_size(error);
        model::throw_if_failed(error);
    }
    model::throw_if_failed(error);
    return total;
}

void remove_cache_dir_recursive(const fs::path& path) {
    // A missing path is reported as an error here, not taken as already removed.
    if (!project_state::own_file_type(path)) model::throw_io(std::make_error_code(std::errc::no_such_file_or_directory));
    project_state::remove_path_no_follow(path);
}

}  // namespace plumewise::core::cache
