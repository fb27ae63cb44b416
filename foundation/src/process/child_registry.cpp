#include "process/child_registry.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace plumewise::foundation::process {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<pid_t> children;
    bool ended = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Whether a process of one of `groups` still runs (a zombie does not: it writes nothing more).
// From /proc/<pid>/stat: the state and the group are the first and third fields after the
// command name in parentheses, which may itself hold blanks and parentheses.
bool group_member_runs(const std::vector<pid_t>& groups) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool runs = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = '?';
        pid_t parent = 0;
        pid_t group = 0;
        fields >> state >> parent >> group;
        if (state != 'Z' && state != 'X' && std::find(groups.begin(), groups.end(), group) != groups.end()) {
            runs = true;
            break;
        }
    }
    ::closedir(proc);
    return runs;
}

}  // namespace

void end_waited_children() {
    std::vector<pid_t> children;
    std::vector<pid_t> groups;
    {
        const auto lock = lock_child_registry();
        registry().ended = true;
        children.assign(registry().children.begin(), registry().children.end());
        // A child that leads no group of its own has no group of its id to kill.
        for (const pid_t pid : children) {
            if (::kill(-pid, SIGKILL) == 0) {
                groups.push_back(pid);
            } else {
                ::kill(pid, SIGKILL);
            }
        }
    }
    for (const pid_t pid : children) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    // What the children started dies with them, a moment later; a second at most.
    for (int look = 0; look < 200 && group_member_runs(groups); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::unique_lock<std::mutex> lock_child_registry() { return std::unique_lock(registry().mutex); }

void register_waited_child(pid_t pid) { registry().children.insert(pid); }

bool is_waited_child(pid_t pid) { return registry().children.contains(pid); }

bool children_ended() { return registry().ended; }

void stop_if_children_ended() {
    {
        const auto lock = lock_child_registry();
        if (!children_ended()) return;
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void forget_waited_child(pid_t pid) {
    const auto lock = lock_child_registry();
    registry().children.erase(pid);
}

}  // namespace plumewise::foundation::process
