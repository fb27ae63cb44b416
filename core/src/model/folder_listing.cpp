#include "plumewise/core/model/folder_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

std::error_code last_failure() { return {errno, std::system_category()}; }

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// The type readdir gave, or lstat's where the file system leaves it unknown.
fs::file_type own_type(unsigned char listed, const std::string& full, std::error_code& failure) {
    switch (listed) {
        case DT_DIR: return fs::file_type::directory;
        case DT_REG: return fs::file_type::regular;
        case DT_LNK: return fs::file_type::symlink;
        case DT_FIFO: return fs::file_type::fifo;
        case DT_SOCK: return fs::file_type::socket;
        case DT_CHR: return fs::file_type::character;
        case DT_BLK: return fs::file_type::block;
        default: break;
    }
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) {
        failure = last_failure();
        return fs::file_type::none;
    }
    if (S_ISLNK(info.st_mode)) return fs::file_type::symlink;
    if (S_ISDIR(info.st_mode)) return fs::file_type::directory;
    return S_ISREG(info.st_mode) ? fs::file_type::regular : fs::file_type::unknown;
}

// A folder being read: its listing so far and where readdir stands.
struct OpenFolder {
    ListedFolder* listed;
    std::unique_ptr<DIR, FolderCloser> reading;
    std::string path;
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

ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter) {
    ListedFolder root;
    std::vector<OpenFolder> open;
    const auto start = [&open](ListedFolder& listed, std::string path) {
        std::unique_ptr<DIR, FolderCloser> reading(::opendir(path.c_str()));
        if (!reading) {
            listed.failure = last_failure();
            return;
        }
        open.push_back({&listed, std::move(reading), std::move(path)});
    };
    start(root, folder);
    while (!open.empty()) {
        OpenFolder& current = open.back();
        errno = 0;
        const dirent* entry = ::readdir(current.reading.get());
        if (entry == nullptr) {
            if (errno != 0) current.listed->failure = last_failure();
            open.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path_below(current.path, name);
        ListedEntry& listed = current.listed->entries.emplace_back();
        listed.name = name;
        listed.type = own_type(entry->d_type, full, listed.failure);
        if (listed.type != fs::file_type::directory || !enter(name)) continue;
        listed.below = std::make_unique<ListedFolder>();
        start(*listed.below, std::move(full));  // `current` may move now
    }
    return root;
}

}  // namespace plumewise::core::model
