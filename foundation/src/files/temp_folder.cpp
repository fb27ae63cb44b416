#include "plumewise/foundation/files/temp_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "plumewise/foundation/files/process_owner.hpp"

namespace plumewise::foundation::files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomLength = 6;

// The owner written into `name` by create_owned_temp_folder with one of `prefixes`.
std::optional<ProcessOwner> owner_in_name(std::string_view name, std::span<const std::string_view> prefixes) {
    for (const std::string_view prefix : prefixes) {
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const auto tag = ProcessOwner::read_tag(rest);
        if (!tag) continue;
        const std::string_view random = rest.substr(tag->second);
        if (random.size() != kRandomLength + 1 || random.front() != '-') continue;
        if (!std::all_of(random.begin() + 1, random.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) continue;
        return tag->first;
    }
    return std::nullopt;
}

bool own_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

std::size_t remove_folders_of(std::span<const std::string_view> prefixes, const fs::path& parent,
                              const std::function<bool(const ProcessOwner&, const fs::path&)>& removable) {
    std::error_code error;
    const fs::path folder = parent.empty() ? system_temp_folder(error) : parent;
    if (error) return 0;
    std::size_t removed = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<ProcessOwner> owner = owner_in_name(it->path().filename().native(), prefixes);
        if (!owner || !own_folder(it->path()) || !removable(*owner, it->path())) continue;
        std::error_code failed;
        fs::remove_all(it->path(), failed);
        if (!failed) ++removed;
    }
    return removed;
}

struct FoldersLeftAtEnd {
    std::mutex mutex;
    std::condition_variable made;
    std::set<std::string> folders;  ///< by their paths' texts: a comparison of paths goes by component
    std::size_t being_made = 0;  ///< folders whose creation runs outside the lock
    bool removed = false;        ///< the program is ending: no folder is made any more
};

// A program ending on a signal may still be writing into the folder on another thread: what it
// adds after the folder was read keeps the folder from going, so it is removed again until the
// folder itself is gone, after which nothing is written into it any more.
void remove_while_written(const fs::path& folder) {
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::error_code error;
        fs::remove_all(folder, error);
        // Only a writer's race is tried again: an entry added meanwhile, or one it moved away.
        const bool raced = error == std::errc::directory_not_empty || error == std::errc::no_such_file_or_directory;
        if (!raced || !fs::exists(fs::symlink_status(folder, error))) return;
    }
}

// Never destroyed: the list is read while the program ends.
FoldersLeftAtEnd& folders_left_at_end() {
    static auto* left = new FoldersLeftAtEnd;
    return *left;
}

// Makes a folder with `make` outside the lock, so that threads making folders side by side do not
// wait for one another's system calls, and lists it. The removal at the end waits for every
// creation under way, so a folder is either listed before the list is read or never made.
fs::path make_listed_folder(const std::function<fs::path(std::error_code&)>& make, std::error_code& error) {
    FoldersLeftAtEnd& left = folders_left_at_end();
    {
        const std::lock_guard lock(left.mutex);
        if (left.removed) {
            error = std::make_error_code(std::errc::operation_canceled);
            return {};
        }
        ++left.being_made;
    }
    fs::path folder;
    const auto settle = [&] {
        const std::lock_guard lock(left.mutex);
        --left.being_made;
        left.made.notify_all();
        if (!folder.empty()) left.folders.insert(folder.native());
    };
    try {
        folder = make(error);
    } catch (...) {
        settle();
        throw;
    }
    settle();
    return folder;
}

}  // namespace

void remove_at_end_if_left(const fs::path& folder) {
    FoldersLeftAtEnd& left = folders_left_at_end();
    const std::lock_guard lock(left.mutex);
    left.folders.insert(folder.native());
}

void forget_at_end(const fs::path& folder) {
    FoldersLeftAtEnd& left = folders_left_at_end();
    const std::lock_guard lock(left.mutex);
    left.folders.erase(folder.native());
}

void remove_folders_left_at_end() {
    FoldersLeftAtEnd& left = folders_left_at_end();
    std::unique_lock lock(left.mutex);
    left.removed = true;
    left.made.wait(lock, [&] { return left.being_made == 0; });
    for (const std::string& folder : left.folders) remove_while_written(folder);
    left.folders.clear();
}

bool create_folder_removed_at_end(const fs::path& folder, std::error_code& error) {
    return !make_listed_folder(
                [&](std::error_code& failed) { return fs::create_directory(folder, failed) ? folder : fs::path(); },
                error)
                .empty();
}

fs::path create_owned_temp_folder_removed_at_end(std::string_view prefix, std::error_code& error) {
    return make_listed_folder([&](std::error_code& failed) { return create_owned_temp_folder(prefix, failed); }, error);
}

fs::path system_temp_folder(std::error_code& error) { return fs::temp_directory_path(error); }

fs::path create_temp_folder(std::string_view prefix, std::error_code& error) {
    const fs::path base = system_temp_folder(error);
    if (error) return {};
    return create_private_folder(base, prefix, error);
}

fs::path create_private_folder(const fs::path& parent, std::string_view prefix, std::error_code& error) {
    fs::create_directories(parent, error);
    if (error) return {};
    std::string pattern = (parent / (std::string(prefix) + std::string(kRandomLength, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::error_code(errno, std::system_category());
        return {};
    }
    error.clear();
    return pattern;
}

fs::path create_owned_temp_folder(std::string_view prefix, std::error_code& error) {
    return create_temp_folder(std::string(prefix) + ProcessOwner::self().tag() + "-", error);
}

std::size_t remove_orphaned_temp_folders(std::span<const std::string_view> prefixes, const fs::path& parent,
                                         const std::function<bool(const fs::path&)>& may_remove) {
    return remove_folders_of(prefixes, parent, [&](const ProcessOwner& owner, const fs::path& folder) {
        return !owner.running() && (!may_remove || may_remove(folder));
    });
}

std::size_t remove_own_temp_folders(std::span<const std::string_view> prefixes, const fs::path& parent) {
    const ProcessOwner self = ProcessOwner::self();
    return remove_folders_of(prefixes, parent, [&](const ProcessOwner& owner, const fs::path&) { return owner == self; });
}

}  // namespace plumewise::foundation::files
