#pragma once

// The processes of one job (an agent run, say), so that none outlives it: whatever the job's
// children start, also in a process group or session of their own, is ended with the job.

#include <atomic>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process {

/// A job's processes are this program's descendants that carry the job's marker in their
/// environment, and every descendant of those. This program is made the subreaper of its
/// descendants, so that a process whose parent ended (a double fork, a setsid daemon) stays a
/// descendant instead of passing to the system's reaper. Parallel jobs each have their own
/// marker, and no process outside this program's descendants is ever touched. A process that
/// starts with its environment cleared and leaves its parent behind escapes the job.
class ProcessJob {
public:
    static constexpr std::string_view kMarkerVariable = "PLUMEWISE_JOB";

    /// A marker no other job of any process shares, naming this program as its owner tag does.
    ProcessJob();
    /// Ends what is left, unreported, unless `end` ran.
    ~ProcessJob();
    ProcessJob(const ProcessJob&) = delete;
    ProcessJob& operator=(const ProcessJob&) = delete;

    /// The value of kMarkerVariable that ties a child to the job; every child the job starts
    /// gets it through `tag`.
    const std::string& marker() const { return marker_; }
    void tag(Environment& environment) const;
    /// Every child this program starts from now on, on any thread, carries the job's marker: for
    /// a job that is all the program does at the time.
    void tag_this_process() const;
    /// Ends nothing from now on: what the job started and left running runs on.
    void let_go() { ended_ = true; }

    /// Ends (SIGKILL) every process of the job still running and reaps those that reached this
    /// program; returns how many it ended that the job's children left running (a child this
    /// program itself waits for, an agent say, is ended but not counted). Waits about two
    /// seconds at most for them to go. Safe from any thread.
    std::size_t end();

private:
    std::string marker_;
    std::atomic<bool> ended_{false};
};

/// What end_orphaned_jobs did.
struct OrphanedJobs {
    std::size_t ended = 0;
    /// The programs (by process id) of jobs whose processes were still there when it gave up.
    std::set<int> unfinished_programs;
};

/// Ends (SIGKILL) the processes of this account that carry the marker of a job whose program no
/// longer runs, a run killed before it could end them, and that share this program's temporary
/// folder (TMPDIR), where such a run's scratch lies; and every descendant of those. Processes of
/// running programs are never touched, nor those of a program whose marker names another PID
/// namespace or boot (files::ProcessOwner::running), which cannot be told from here. Waits about two seconds at most for them to go.
OrphanedJobs end_orphaned_jobs();

}  // namespace plumewise::foundation::process
