#include "process/child_registry.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_set>
#include <vector>

#include "process/process_table.hpp"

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
bool group_member_runs(const std::vector<pid_t>& groups) {
    const std::vector<ProcessEntry> table = read_process_table();
    return std::any_of(table.begin(), table.end(), [&](const ProcessEntry& process) {
        return !process.zombie && std::find(groups.begin(), groups.end(), process.group) != groups.end();
    });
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
