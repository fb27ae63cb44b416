#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plumewise/foundation/process/process_job.hpp"

namespace plumewise::agents::evals::runner {

/// "warning: ended N process(es) that the agent left running in case '<id>' trial <n>" and a line
/// feed.
std::string ended_processes_warning(std::size_t ended, const std::string& case_id, std::uint32_t trial);

/// The process jobs of the trials running now, so that an interrupt ends what their agents left
/// running as each trial's own end would. A job's warning goes to `warn` before its end returns,
/// so an interrupt that exits after end_all never loses one.
class TrialJobs {
public:
    class Job;

    explicit TrialJobs(std::function<void(const std::string&)> warn) : warn_(std::move(warn)) {}

    /// Ends every running trial's processes.
    void end_all();

private:
    std::function<void(const std::string&)> warn_;
    std::mutex mutex_;
    std::vector<Job*> running_;
};

/// One trial's job, known to the runner's TrialJobs from construction until it ends.
class TrialJobs::Job {
public:
    Job(TrialJobs& jobs, std::string case_id, std::uint32_t trial);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    foundation::process::ProcessJob& process_job() { return job_; }
    /// Ends the trial's processes, warning when there were any; nothing once an interrupt ended
    /// them.
    void end();

private:
    friend class TrialJobs;
    void end_locked();

    TrialJobs& jobs_;
    std::string case_id_;
    std::uint32_t trial_;
    foundation::process::ProcessJob job_;
};

}  // namespace plumewise::agents::evals::runner
