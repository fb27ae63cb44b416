/*
 * Runs a background thread that waits for a signal and then stops the agents, cleans up and ends
 * the process. A run cancellation, when there is one, only interrupts the runner and leaves the
 * process running.
 */
#include "commands/common/agent_interrupt.hpp"

#include <iostream>

#include "commands/common/agent_scratch_sweep.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"

namespace plumewise::cli::common {

// The thread is the last member, so all it reads exists before it starts. Its exit code for
// SIGTERM (15) is 128 + 15 = 143.
AgentInterruptWatch::AgentInterruptWatch(agents::evals::runner::EvalRunner runner, std::string command)
    : cancellation_(foundation::process::current_run_cancellation()),
      stop_id_(cancellation_ ? cancellation_->subscribe([runner] { runner.interrupt(); }) : 0),
      thread_([this, runner = std::move(runner), command = std::move(command)] {
          signal_.wait();
          if (finished_ || signal_.received() == 0) return;
          runner.interrupt();
          remove_own_scratch_folders();
          std::cerr << "\n" << command << " interrupted; the agents it started were stopped\n";
          run_end::exit_process(128 + signal_.received());
      }) {}

AgentInterruptWatch::~AgentInterruptWatch() {
    if (cancellation_) cancellation_->unsubscribe(stop_id_);
    // Set before the wait is cancelled, so that the woken thread returns instead of ending the
    // process. The join then keeps the members alive until it has.
    finished_ = true;
    signal_.cancel();
    thread_.join();
}

}  // namespace plumewise::cli::common
