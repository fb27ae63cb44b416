#include "plumewise/foundation/process/process_job.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

#include "process/child_registry.hpp"
#include "process/process_table.hpp"

namespace plumewise::foundation::process {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLongestEnd{2};
/// How long an end looks again at processes whose environment could not be read; a process that
/// keeps it private for good costs each end that much.
constexpr std::chrono::milliseconds kLongestUnsure{200};

// Once set it stays for the process's life: orphans of every later job reach this program.
void become_subreaper() {
#ifdef PR_SET_CHILD_SUBREAPER
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
#endif
}

std::string new_marker() {
    static std::atomic<unsigned> jobs{0};
    std::random_device random;
    const auto salt = (static_cast<unsigned long long>(random()) << 32) | random();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%u-%016llx", static_cast<int>(::getpid()), ++jobs, salt);
    return text;
}

struct Members {
    std::vector<pid_t> live;
    /// Descendants whose environment read as nothing, most likely caught inside an exec.
    std::size_t unsure = 0;
};

/// The live processes of the job: descendants of this program that carry `entry` in their
/// environment, and their descendants, parents found before children.
Members live_members(const std::vector<ProcessEntry>& table, std::string_view entry) {
    std::unordered_map<pid_t, std::vector<const ProcessEntry*>> children;
    for (const ProcessEntry& process : table) children[process.parent].push_back(&process);
    Members members;
    // Each step: a descendant and whether its parent belongs to the job.
    std::vector<std::pair<const ProcessEntry*, bool>> pending;
    for (const ProcessEntry* child : children[::getpid()]) pending.emplace_back(child, false);
    while (!pending.empty()) {
        const auto [process, parent_is_member] = pending.back();
        pending.pop_back();
        if (process->zombie) continue;  // ended, and a zombie has no children
        bool member = parent_is_member;
        if (!member) {
            const std::optional<bool> marked = environment_holds(process->pid, entry);
            member = marked.value_or(false);
            members.unsure += !marked.has_value();
        }
        if (member) members.live.push_back(process->pid);
        for (const ProcessEntry* child : children[process->pid]) pending.emplace_back(child, member);
    }
    return members;
}

/// Reaps the ended children of this program that nobody waits for: processes that outlived their
/// parent and came to this program as their subreaper.
void reap_orphans(const std::vector<ProcessEntry>& table) {
    const pid_t self = ::getpid();
    for (const ProcessEntry& process : table) {
        if (!process.zombie || process.parent != self) continue;
        const auto registry = lock_child_registry();
        if (!is_waited_child(process.pid)) ::waitpid(process.pid, nullptr, WNOHANG);
    }
}

/// Whether one of `killed` is still in the table, other than as a zombie of this program (which
/// reap_orphans took).
bool any_left(const std::vector<ProcessEntry>& table, const std::set<pid_t>& killed) {
    const pid_t self = ::getpid();
    return std::any_of(table.begin(), table.end(), [&](const ProcessEntry& process) {
        return killed.contains(process.pid) && !(process.zombie && process.parent == self);
    });
}

}  // namespace

ProcessJob::ProcessJob() : marker_(new_marker()) { become_subreaper(); }

ProcessJob::~ProcessJob() {
    if (!ended_) end();
}

void ProcessJob::tag(Environment& environment) const { environment[std::string(kMarkerVariable)] = marker_; }

std::size_t ProcessJob::end() {
    ended_ = true;
    const std::string entry = std::string(kMarkerVariable) + "=" + marker_;
    const auto give_up = Clock::now() + kLongestEnd;
    const auto stop_looking_again = Clock::now() + kLongestUnsure;
    std::set<pid_t> killed;
    std::size_t left_running = 0;
    auto pause = std::chrono::milliseconds(1);
    bool confirmed = false;
    while (true) {
        const std::vector<ProcessEntry> table = read_process_table();
        reap_orphans(table);
        // Killed together, so that none is left to start another once its parent is gone.
        const Members members = live_members(table, entry);
        for (const pid_t pid : members.live) {
            if (!killed.insert(pid).second) continue;
            ::kill(pid, SIGKILL);
            const auto registry = lock_child_registry();
            if (!is_waited_child(pid)) ++left_running;
        }
        // A process whose parent ended during the scan may have been missed: a second quiet
        // scan confirms the end.
        const bool looks_again = members.unsure > 0 && Clock::now() < stop_looking_again;
        if (members.live.empty() && !any_left(table, killed) && !looks_again) {
            if (killed.empty() || confirmed) break;
            confirmed = true;
            continue;
        }
        confirmed = false;
        if (Clock::now() >= give_up) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return left_running;
}

}  // namespace plumewise::foundation::process
