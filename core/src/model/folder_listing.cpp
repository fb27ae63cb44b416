#include "plumewise/core/model/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "plumewise/foundation/files/folder_entries.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;
using foundation::files::UniqueFd;

namespace {

std::error_code last_failure() { return {errno, std::system_category()}; }

std::int64_t statx_nanoseconds(const struct statx_timestamp& stamp) {
    return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

fs::file_type type_of_mode(unsigned mode) {
    if (S_ISLNK(mode)) return fs::file_type::symlink;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    return S_ISREG(mode) ? fs::file_type::regular : fs::file_type::unknown;
}

fs::file_type type_of_listed(unsigned char listed) {
    switch (listed) {
        case DT_DIR: return fs::file_type::directory;
        case DT_REG: return fs::file_type::regular;
        case DT_LNK: return fs::file_type::symlink;
        case DT_FIFO: return fs::file_type::fifo;
        case DT_SOCK: return fs::file_type::socket;
        case DT_CHR: return fs::file_type::character;
        case DT_BLK: return fs::file_type::block;
        default: return fs::file_type::none;
    }
}

// One statx gives both the signature and the creation time, which the registration of a skill
// file wants too.
std::optional<struct statx> own_statx(int folder_fd, const char* name) {
    struct statx status {};
    if (::statx(folder_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return std::nullopt;
    return status;
}

ListedFileStat file_stat(const struct statx& status) {
    ListedFileStat taken{.signature = {.size = status.stx_size,
                                       .mtime_ns = statx_nanoseconds(status.stx_mtime),
                                       .ctime_ns = statx_nanoseconds(status.stx_ctime),
                                       .inode = status.stx_ino,
                                       .device = makedev(status.stx_dev_major, status.stx_dev_minor),
                                       .mode = status.stx_mode},
                         .born_ns = std::nullopt};
    if (status.stx_mask & STATX_BTIME) taken.born_ns = statx_nanoseconds(status.stx_btime);
    return taken;
}

// Fills in the entry's own type (lstat's where the file system leaves it unknown) and, with
// `stats`, a regular file's stat.
void describe(ListedEntry& entry, unsigned char listed, int folder_fd, FileStats stats) {
    entry.type = type_of_listed(listed);
    const bool wanted = stats == FileStats::Take && (entry.type == fs::file_type::regular || entry.type == fs::file_type::none);
    if (!wanted && entry.type != fs::file_type::none) return;
    const std::optional<struct statx> status = own_statx(folder_fd, entry.name.c_str());
    if (!status) {
        // A file gone since it was listed keeps its listed type; its readers meet the failure.
        if (entry.type == fs::file_type::none) entry.failure = last_failure();
        return;
    }
    if (entry.type == fs::file_type::none) entry.type = type_of_mode(status->stx_mode);
    if (stats == FileStats::Take && S_ISREG(status->stx_mode)) entry.stat = file_stat(*status);
}

// Reads the open folder `folder_fd` into `listed`.
void read_into(ListedFolder& listed, int folder_fd, FileStats stats) {
    std::vector<foundation::files::FolderEntry> entries;
    listed.failure = foundation::files::read_folder_entries(folder_fd, entries);
    listed.entries.reserve(entries.size());
    for (foundation::files::FolderEntry& read : entries) {
        ListedEntry& entry = listed.entries.emplace_back();
        entry.name = std::move(read.name);
        describe(entry, read.type, folder_fd, stats);
    }
}

// A folder being walked: its open descriptor, its listing and the next of its entries to enter.
struct OpenFolder {
    UniqueFd fd;
    ListedFolder* listed;
    std::size_t next = 0;
};

}  // namespace

std::string path_below(const std::string& folder, std::string_view name) {
    std::string full;
    full.reserve(folder.size() + 1 + name.size());
    full += folder;
    if (!full.empty() && full.back() != '/') full += '/';
    full += name;
    return full;
}

ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter,
                              FileStats stats) {
    ListedFolder root{.entries = {}, .failure = {}, .taken_at_ns = foundation::files::signature_clock_now()};
    UniqueFd root_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) {
        root.failure = last_failure();
        return root;
    }
    if (struct stat own {}; stats == FileStats::Take && ::fstat(root_fd.get(), &own) == 0) {
        root.device = static_cast<std::uint64_t>(own.st_dev);
        root.inode = static_cast<std::uint64_t>(own.st_ino);
    }
    read_into(root, root_fd.get(), stats);
    std::vector<OpenFolder> open;
    open.push_back({std::move(root_fd), &root});
    while (!open.empty()) {
        OpenFolder& current = open.back();
        if (current.next == current.listed->entries.size()) {
            open.pop_back();
            continue;
        }
        ListedEntry& entry = current.listed->entries[current.next++];
        if (entry.type != fs::file_type::directory || !enter(entry.name)) continue;
        entry.below = std::make_unique<ListedFolder>();
        entry.below->taken_at_ns = root.taken_at_ns;
        UniqueFd below(::openat(current.fd.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below) {
            entry.below->failure = last_failure();
            continue;
        }
        read_into(*entry.below, below.get(), stats);
        open.push_back({std::move(below), entry.below.get()});  // `current` may move now
    }
    return root;
}

const ListedEntry* find_entry(const ListedFolder& listed, std::string_view name) {
    const auto found = std::find_if(listed.entries.begin(), listed.entries.end(),
                                    [&](const ListedEntry& entry) { return entry.name == name; });
    return found == listed.entries.end() ? nullptr : &*found;
}

const ListedFolder* find_listed_folder(const FolderListings& listings, std::string_view folder) {
    std::vector<std::string_view> names;  // below `above`, the innermost first
    for (std::string_view above = folder;;) {
        if (const auto found = listings.find(above); found != listings.end()) {
            const ListedFolder* listed = &found->second;
            for (auto name = names.rbegin(); name != names.rend() && listed; ++name) {
                const ListedEntry* entry = find_entry(*listed, *name);
                listed = entry ? entry->below.get() : nullptr;
            }
            return listed;
        }
        const std::size_t slash = above.find_last_of('/');
        if (slash == std::string_view::npos || slash == 0) return nullptr;
        names.push_back(above.substr(slash + 1));
        above = above.substr(0, slash);
    }
}

}  // namespace plumewise::core::model
