/*
 * Answers an agent's session-start hook. managed_hook_command collects the environment, run_hook
 * reads the managed status and may start an apply in the background, and hook_notice wraps at most
 * one sentence in the form the agent's row asks for. The sentence depends on the status alone; the
 * agent key only decides its shape.
 */
#include "commands/managed/managed_hook_run.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/session_hook_table.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::managed {

namespace mm = core::managed;
namespace hooks = agents::sdk::hooks;

namespace {

constexpr std::string_view kHookPrefix = "plumewise-managed-";

// The first match wins: a status that needs a sign-in and has also expired asks for the sign-in
// only. The views point at string literals, so they outlive the status.
std::optional<std::string_view> notice_text(const mm::ManagedStatus& status) {
    if (status.sign_in_needed) {
        return "Plumewise: sign-in needed to update managed skills. Run `plumewise managed apply` in a terminal.";
    }
    if (status.expired) {
        return "Plumewise: the managed state has expired, so managed skills aren't updated. Run `plumewise managed "
               "status`.";
    }
    if (!status.subject) {
        return "Plumewise: no managed skills have been applied for this user yet. Run `plumewise managed status`.";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> hook_notice(const mm::ManagedStatus& status, std::string_view agent_key) {
    const std::optional<std::string_view> notice = notice_text(status);
    if (!notice) return std::nullopt;
    const hooks::SessionHookSpec* row = hooks::find_session_hook_row(agent_key);
    if (!row) return std::nullopt;
    switch (row->notice_format) {
        case hooks::NoticeFormat::SystemMessage: return nlohmann::json{{"systemMessage", *notice}}.dump();
        case hooks::NoticeFormat::AdditionalContext: return nlohmann::json{{"additional_context", *notice}}.dump();
        // Leaves the switch for the return below, which gives the bare sentence without a JSON
        // wrapper.
        case hooks::NoticeFormat::PlainText: break;
    }
    return std::string(*notice);
}

std::optional<std::string> run_hook(const ManagedEnvironment& environment, std::string_view hook_id) {
    // The bare prefix is refused too, as it would leave an empty agent key;
    // `plumewise-managed-abc` gives `abc`.
    if (!hook_id.starts_with(kHookPrefix) || hook_id.size() == kHookPrefix.size()) return std::nullopt;
    const std::string_view agent_key = hook_id.substr(kHookPrefix.size());
    if (!environment.settings.source) return std::nullopt;
    // Taken before the background apply starts: the notice describes the state before it.
    const mm::ManagedStatus status =
        mm::managed_status_record(environment.data_dir, environment.settings, core::time::utc_now());
    // A source from the system settings starts the apply even for a user who isn't enrolled; the
    // next check then keeps that user's session free of notices.
    if (status.enrollment || environment.settings.source_from_system) environment.background_apply();
    if (!status.enrollment) return std::nullopt;
    return hook_notice(status, agent_key);
}

void managed_hook_command(std::string_view hook_id) {
    try {
        const ManagedEnvironment environment = ManagedEnvironment::from_process();
        if (const std::optional<std::string> notice = run_hook(environment, hook_id)) output::print_line(*notice);
    } catch (const std::exception&) {
        // A session start must never fail because of managed mode.
    }
}

}  // namespace plumewise::cli::managed
