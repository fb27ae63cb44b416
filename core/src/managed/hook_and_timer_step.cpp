/*
 * Sets up the session hooks and the user timer during an apply run. Both steps take their settings
 * from ApplyInput and write what they did into the shared ApplyOutcome. The errors they handle
 * become warnings, not failures, so a hook or timer that can't be installed doesn't by itself make
 * the run incomplete.
 */
#include "plumewise/core/managed/hook_and_timer_step.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "plumewise/core/managed/managed_timer.hpp"
#include "plumewise/core/managed/timer_runner.hpp"

namespace plumewise::core::managed {
namespace {

// A target can carry several agent keys, so each target's whole key list is searched.
bool targeted(const std::vector<AgentTarget>& targets, const std::string& key) {
    return std::any_of(targets.begin(), targets.end(), [&](const AgentTarget& target) {
        return std::find(target.keys.begin(), target.keys.end(), key) != target.keys.end();
    });
}

void install_hook(const ApplyInput& input, const SessionHookAgent& agent, ApplyOutcome& outcome,
                  std::vector<std::string>& warnings) {
    try {
        // The result says whether something was written. The key is listed either way, but the
        // approval notice is added only after a write, so an unchanged hook doesn't repeat it.
        const bool written = input.session_hooks.install(input.home, agent.key, input.session_hook_probe.program);
        outcome.hooks.push_back(agent.key);
        if (written && agent.approval_notice) outcome.hook_approvals.push_back(agent.key + ": " + *agent.approval_notice);
    } catch (const std::exception& error) {
        warnings.push_back("can't register the " + agent.key + " session hook: " + error.what());
    }
}

void remove_hook(const ApplyInput& input, const SessionHookAgent& agent, std::vector<std::string>& warnings) {
    // Errors are caught per agent, so one hook that can't be removed doesn't keep the loop from
    // reaching the others.
    try {
        input.session_hooks.remove(input.home, agent.key);
    } catch (const std::exception& error) {
        warnings.push_back("can't remove the " + agent.key + " session hook: " + error.what());
    }
}

}  // namespace

void apply_session_hooks(const ApplyInput& input, const std::vector<AgentTarget>& targets, ApplyOutcome& outcome) {
    const SessionHookProbe& probe = input.session_hook_probe;
    // The probe and both callbacks are needed together; if one is missing, the step leaves hooks
    // as they are.
    if (!probe.check || !input.session_hooks.install || !input.session_hooks.remove) return;
    std::vector<std::string> warnings;
    for (const SessionHookAgent& agent : input.session_hooks.agents) {
        // An agent that can't be installed or isn't targeted skips this block and has its hook
        // removed. A targeted one without an administrator's hook gets a user-level hook.
        if (agent.installable && targeted(targets, agent.key)) {
            if (!probe.check(agent.key, agent.hook_id)) {
                install_hook(input, agent, outcome, warnings);
                // Without this the hook just installed would be removed again below.
                continue;
            }
            // An administrator's hook already runs the apply; a user-level one would run it twice.
            outcome.hooks.push_back(agent.key);
        }
        remove_hook(input, agent, warnings);
    }
    outcome.warnings.insert(outcome.warnings.end(), warnings.begin(), warnings.end());
}

void apply_user_timer(const ApplyInput& input, ApplyOutcome& outcome) {
    // Needs a configured timer and a run that enrolls; a plain repeat run leaves the timer alone.
    if (!input.timer || !(input.enroll || outcome.enrolled_now)) return;
    const ManagedTimer& timer = *input.timer;
    // A machine-wide timer takes precedence, and outcome.timer then stays unset. A missing check
    // counts as no machine timer.
    if (timer.machine_timer_present && timer.machine_timer_present(timer.kind)) return;
    const TimerPlan plan = user_timer_plan(timer.kind, timer.home, timer.program, timer.user);
    // The plan reports failure as returned text, and outcome.timer is set only when there is none.
    if (const std::optional<std::string> error = apply_timer_plan(timer.run_command, timer.kind, plan)) {
        outcome.warnings.push_back("can't install the timer: " + *error);
        return;
    }
    outcome.timer = describe_timer(timer.kind, timer.user);
}

}  // namespace plumewise::core::managed
