#include "plumewise/core/model/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/foundation/files/folder_entries.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;
using foundation::files::StatSignature;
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
// `stats`, a regular file's stat; the entry is `at` in `folder_fd`.
void describe(ListedEntry& entry, unsigned char listed, int folder_fd, const char* at, FileStats stats) {
    entry.type = type_of_listed(listed);
    const bool wanted = stats == FileStats::Take && (entry.type == fs::file_type::regular || entry.type == fs::file_type::none);
    if (!wanted && entry.type != fs::file_type::none) return;
    const std::optional<struct statx> status = own_statx(folder_fd, at);
    if (!status) {
        // A file gone since it was listed keeps its listed type; its readers meet the failure.
        if (entry.type == fs::file_type::none) entry.failure = last_failure();
        return;
    }
    if (entry.type == fs::file_type::none) entry.type = type_of_mode(status->stx_mode);
    if (stats == FileStats::Take && S_ISREG(status->stx_mode)) entry.stat = file_stat(*status);
}

// Reads the open folder `folder_fd` into `listed`; with `stats`, its own signature first.
void read_into(ListedFolder& listed, int folder_fd, FileStats stats) {
    if (stats == FileStats::Take) listed.signature = foundation::files::stat_signature_of(folder_fd);
    std::vector<foundation::files::FolderEntry> entries;
    listed.failure = foundation::files::read_folder_entries(folder_fd, entries);
    listed.entries.reserve(entries.size());
    for (foundation::files::FolderEntry& read : entries) {
        ListedEntry& entry = listed.entries.emplace_back();
        entry.name = std::move(read.name);
        describe(entry, read.type, folder_fd, entry.name.c_str(), stats);
    }
}

// A folder being walked: its open descriptor, its listing and the next of its entries to enter.
struct OpenFolder {
    UniqueFd fd;
    ListedFolder* listed;
    std::size_t next = 0;
};

// A folder of a walk told from a record: its listing to fill, its path and its place below the root.
struct RecordedPlace {
    ListedFolder* listed;
    std::string path;
    std::string relative;  ///< '/'-joined; empty for the root
};

// The recorded signature of the folder at `relative`; null where the record holds none.
const StatSignature* recorded_folder(const PathSignatures& folders, std::string_view relative) {
    const auto found = std::lower_bound(folders.begin(), folders.end(), relative,
                                        [](const auto& folder, std::string_view wanted) { return folder.first < wanted; });
    return found != folders.end() && found->first == relative ? &found->second : nullptr;
}

// Hands `visit` the name of each path of `signatures` (sorted by path) right below `relative`:
// they sort together, after the folder's own path and before the next name beside it.
template <class Visit>
void for_each_below(const PathSignatures& signatures, std::string_view relative, const Visit& visit) {
    std::string prefix(relative);
    if (!prefix.empty()) prefix += '/';
    auto at = std::lower_bound(signatures.begin(), signatures.end(), std::string_view(prefix),
                               [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
    for (; at != signatures.end() && at->first.starts_with(prefix); ++at) {
        const std::string_view name = std::string_view(at->first).substr(prefix.size());
        if (!name.empty() && name.find('/') == std::string_view::npos) visit(name);
    }
}

// The place's signature now, when it is the recorded one and was not racy then: the root through
// a link to it, as it is listed, any folder below never.
std::optional<StatSignature> holding_signature(const RecordedPlace& place, const TreeSignatures& recorded) {
    const StatSignature* known = recorded_folder(recorded.folders, place.relative);
    if (!known || foundation::files::is_racy(*known, recorded.taken_at_ns)) return std::nullopt;
    std::optional<StatSignature> now;
    if (place.relative.empty()) {
        if (struct stat status {}; ::stat(place.path.c_str(), &status) == 0) now = foundation::files::stat_signature(status);
    } else {
        now = foundation::files::stat_signature_at(AT_FDCWD, place.path.c_str());
    }
    if (now != *known) return std::nullopt;
    return now;
}

// Fills the place's listing with the entries the record names, each file with its stat now.
void fill_from_record(const RecordedPlace& place, const TreeSignatures& recorded) {
    std::string path = path_below(place.path, "");
    const std::size_t folder_length = path.size();
    for_each_below(recorded.files, place.relative, [&](std::string_view name) {
        ListedEntry& entry = place.listed->entries.emplace_back();
        entry.name = name;
        path.resize(folder_length);
        path += name;
        describe(entry, DT_REG, AT_FDCWD, path.c_str(), FileStats::Take);
    });
    for_each_below(recorded.folders, place.relative, [&](std::string_view name) {
        ListedEntry& entry = place.listed->entries.emplace_back();
        entry.name = name;
        entry.type = fs::file_type::directory;
    });
}

// Lists the place's folder itself, the root through a link to it, any folder below never.
void list_place(const RecordedPlace& place) {
    const int follow = place.relative.empty() ? 0 : O_NOFOLLOW;
    const UniqueFd fd(::open(place.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow));
    if (!fd) {
        place.listed->failure = last_failure();
        return;
    }
    read_into(*place.listed, fd.get(), FileStats::Take);
}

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

ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter,
                              const TreeSignatures& recorded) {
    ListedFolder root{.entries = {}, .failure = {}, .taken_at_ns = foundation::files::signature_clock_now()};
    std::vector<RecordedPlace> pending;
    pending.push_back({&root, folder, ""});
    while (!pending.empty()) {
        const RecordedPlace place = std::move(pending.back());
        pending.pop_back();
        if (std::optional<StatSignature> holding = holding_signature(place, recorded)) {
            place.listed->signature = holding;
            fill_from_record(place, recorded);
        } else {
            list_place(place);
        }
        for (ListedEntry& entry : place.listed->entries) {
            if (entry.type != fs::file_type::directory || !enter(entry.name)) continue;
            entry.below = std::make_unique<ListedFolder>();
            entry.below->taken_at_ns = root.taken_at_ns;
            pending.push_back({entry.below.get(), path_below(place.path, entry.name),
                               place.relative.empty() ? entry.name : place.relative + '/' + entry.name});
        }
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
