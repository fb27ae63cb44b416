#include "trial_jobs.hpp"

#include <algorithm>

namespace plumewise::agents::evals::runner {

std::string ended_processes_warning(std::size_t ended, const std::string& case_id, std::uint32_t trial) {
    return "warning: ended " + std::to_string(ended) + " process(es) that the agent left running in case '" + case_id +
           "' trial " + std::to_string(trial) + "\n";
}

void TrialJobs::end_all(const std::function<void(const std::string&)>& warn) {
    const std::lock_guard lock(mutex_);
    for (Job* job : running_) {
        if (const std::string warning = job->end_locked(); !warning.empty()) warn(warning);
    }
    running_.clear();
}

TrialJobs::Job::Job(TrialJobs& jobs, std::string case_id, std::uint32_t trial)
    : jobs_(jobs), case_id_(std::move(case_id)), trial_(trial) {
    const std::lock_guard lock(jobs_.mutex_);
    jobs_.running_.push_back(this);
}

TrialJobs::Job::~Job() {
    const std::lock_guard lock(jobs_.mutex_);
    std::erase(jobs_.running_, this);
}

std::string TrialJobs::Job::end() {
    // Under the lock, so that an interrupt and the trial never end the same processes twice.
    const std::lock_guard lock(jobs_.mutex_);
    if (std::find(jobs_.running_.begin(), jobs_.running_.end(), this) == jobs_.running_.end()) return {};
    std::erase(jobs_.running_, this);
    return end_locked();
}

std::string TrialJobs::Job::end_locked() {
    const std::size_t ended = job_.end();
    return ended > 0 ? ended_processes_warning(ended, case_id_, trial_) : std::string();
}

}  // namespace plumewise::agents::evals::runner
