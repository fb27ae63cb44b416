#pragma once

// What the program leaves in a folder it makes scratch folders in, and a wait for one to appear.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::e2e {

/// The names in `folder`, sorted.
inline std::vector<std::string> scratch_names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool holds_scratch_named(const std::filesystem::path& folder, const std::string& prefix) {
    const std::vector<std::string> names = scratch_names_in(folder);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.starts_with(prefix); });
}

/// Waits up to `limit` for an entry whose name starts with `prefix` to appear in `folder`.
inline bool entry_appears_within(const std::filesystem::path& folder, const std::string& prefix,
                                 std::chrono::milliseconds limit) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool seen = holds_scratch_named(folder, prefix);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, 50);
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        seen = holds_scratch_named(folder, prefix);
    }
    ::close(watch);
    return seen;
}

}  // namespace plumewise::e2e
