/*
 * Keeps the running trials' jobs in one list under one mutex, so that an interrupt and a trial's
 * own end share the work without repeating it. Being on the list means not yet ended: end takes
 * its job off first, and end_all empties the list, after which end finds nothing to do.
 */
#include "trial_jobs.hpp"

#include <algorithm>

namespace plumewise::agents::evals::runner {

std::string ended_processes_warning(std::size_t ended, const std::string& case_id, std::uint32_t trial) {
    return "warning: ended " + std::to_string(ended) + " process(es) that the agent left running in case '" + case_id +
           "' trial " + std::to_string(trial);
}

void TrialJobs::end_all() {
    const std::lock_guard lock(mutex_);
    for (Job* job : running_) job->end_locked();
    running_.clear();
}

// The list holds a plain pointer to this job, and the job a reference to the list's owner, so the
// TrialJobs must outlive it.
TrialJobs::Job::Job(TrialJobs& jobs, std::string case_id, std::uint32_t trial)
    : jobs_(jobs), case_id_(std::move(case_id)), trial_(trial) {
    const std::lock_guard lock(jobs_.mutex_);
    jobs_.running_.push_back(this);
}

// Waits for an end_all in progress, which may be using this job; erasing a job already off the
// list does nothing.
TrialJobs::Job::~Job() {
    const std::lock_guard lock(jobs_.mutex_);
    std::erase(jobs_.running_, this);
}

void TrialJobs::Job::end() {
    // Under the lock, so that an interrupt and the trial never end the same processes twice.
    const std::lock_guard lock(jobs_.mutex_);
    if (std::find(jobs_.running_.begin(), jobs_.running_.end(), this) == jobs_.running_.end()) return;
    std::erase(jobs_.running_, this);
    end_locked();
}

// The caller holds the mutex, which is not recursive, so warn_ must not call back into TrialJobs
// or a Job.
void TrialJobs::Job::end_locked() {
    if (const std::size_t ended = job_.end(); ended > 0) jobs_.warn_(ended_processes_warning(ended, case_id_, trial_));
}

}  // namespace plumewise::agents::evals::runner
