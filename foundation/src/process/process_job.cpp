#include "plumewise/foundation/process/process_job.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/platform/once.hpp"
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
    static platform::Once once;
    once.call([] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
#endif
}

// "<owner tag>:<job>-<salt>": the program's owner tag, so that a later program can tell whether
// it still runs as it tells for scratch folders.
std::string new_marker() {
    static std::atomic<unsigned> jobs{0};
    std::random_device random;
    const auto salt = (static_cast<unsigned long long>(random()) << 32) | random();
    char text[32];
    std::snprintf(text, sizeof text, ":%u-%016llx", ++jobs, salt);
    return files::ProcessOwner::self().tag() + text;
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

/// The program whose job `marker` names: new_marker's form, or the earlier "<pid>-<job>-<salt>",
/// which names only the program's id.
std::optional<files::ProcessOwner> marker_program(std::string_view marker) {
    const auto tag = files::ProcessOwner::read_tag(marker);
    if (!tag || tag->second == marker.size()) return std::nullopt;
    if (marker[tag->second] == ':') return tag->first;
    if (marker[tag->second] == '-') return files::ProcessOwner{tag->first.pid, 0};
    return std::nullopt;
}

bool of_this_account(pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

/// Whether a process whose TMPDIR is `theirs` started with the temporary folder this program
/// has: the runs whose scratch this program's sweep cleans, and none of a program beside it with
/// a folder of its own.
bool shares_temp_folder(const std::optional<std::string>& theirs) {
    const char* own = std::getenv("TMPDIR");
    return own == nullptr ? !theirs.has_value() : theirs == std::string(own);
}

/// The live processes of jobs whose program has ended, each with that program, and their
/// descendants.
std::unordered_map<pid_t, pid_t> orphaned_members(const std::vector<ProcessEntry>& table) {
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    std::unordered_map<pid_t, pid_t> members;
    for (const ProcessEntry& process : table) {
        if (process.zombie) continue;
        children[process.parent].push_back(process.pid);
        if (process.pid == ::getpid() || !of_this_account(process.pid)) continue;
        const auto values = environment_values(process.pid, {ProcessJob::kMarkerVariable, "TMPDIR"});
        const std::optional<std::string>& marker = values[0];
        const std::optional<files::ProcessOwner> program = marker ? marker_program(*marker) : std::nullopt;
        if (program && program->pid != ::getpid() && !program->running() && shares_temp_folder(values[1])) {
            members.emplace(process.pid, program->pid);
        }
    }
    std::vector<pid_t> pending;
    for (const auto& [pid, program] : members) pending.push_back(pid);
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : children[parent]) {
            if (members.emplace(child, members.at(parent)).second) pending.push_back(child);
        }
    }
    return members;
}

}  // namespace

OrphanedJobs end_orphaned_jobs() {
    OrphanedJobs result;
    std::unordered_map<pid_t, pid_t> killed;
    const auto give_up = Clock::now() + kLongestEnd;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        const std::vector<ProcessEntry> table = read_process_table();
        for (const auto& [pid, program] : orphaned_members(table)) {
            if (killed.emplace(pid, program).second) ::kill(pid, SIGKILL);
        }
        std::set<int> unfinished;
        for (const ProcessEntry& process : table) {
            const auto found = killed.find(process.pid);
            if (found != killed.end() && !process.zombie) unfinished.insert(found->second);
        }
        if (unfinished.empty()) break;
        if (Clock::now() >= give_up) {
            result.unfinished_programs = std::move(unfinished);
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    result.ended = killed.size();
    return result;
}

ProcessJob::ProcessJob() : marker_(new_marker()) { become_subreaper(); }

ProcessJob::~ProcessJob() {
    if (!ended_) end();
}

void ProcessJob::tag(Environment& environment) const { environment[std::string(kMarkerVariable)] = marker_; }

void ProcessJob::tag_this_process() const { ::setenv(std::string(kMarkerVariable).c_str(), marker_.c_str(), 1); }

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
