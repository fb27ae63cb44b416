/*
 * Builds the two views of session-start hooks and timers. Each view first fills one JSON document,
 * from user_entry and user_timer or from admin_entry and plan_json, and then either dumps it or
 * renders the text from it. Both forms therefore show the same findings, gathered once. The text
 * helpers read keys by name and convert them with get, so a key renamed or retyped in a builder
 * must change in its text helper too.
 */
#include "commands/managed/managed_hooks_view.hpp"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/core/managed/managed_timer.hpp"
#include "plumewise/core/managed/timer_runner.hpp"

namespace plumewise::cli::managed {

namespace {

namespace fs = std::filesystem;
namespace hooks = agents::sdk::hooks;
namespace mm = core::managed;
using nlohmann::json;

// The probe is optional; without one, the hook counts as not present at administrator level.
bool admin_present(const ManagedEnvironment& environment, std::string_view agent, std::string_view id) {
    return environment.session_hook_probe.check && environment.session_hook_probe.check(agent, id);
}

// A SessionHookError while looking at the user's own settings lands in `problem` and leaves `user`
// false, so one agent's unreadable state doesn't stop the listing of the others. Other exceptions
// pass through.
json user_entry(const ManagedEnvironment& environment, std::string_view agent) {
    const std::string id = hooks::session_hook_id(agent);
    json entry = {{"agent", agent}, {"user", false}, {"problem", nullptr},
                  {"administrator", admin_present(environment, agent, id)}};
    try {
        entry["user"] = hooks::session_hook_present_at_user_level(environment.home, agent, id);
    } catch (const hooks::SessionHookError& error) {
        entry["problem"] = hooks::fmt_hook_install_error(error);
    }
    return entry;
}

// A missing timer becomes JSON null, which timer_line tests for before it reads a key. Without a
// machine_timer_present callback, `machine_wide` is false.
json user_timer(const ManagedEnvironment& environment) {
    if (!environment.timer) return nullptr;
    const mm::ManagedTimer& timer = *environment.timer;
    return {{"name", mm::describe_timer(timer.kind, timer.user)},
            {"installed", mm::timer_installed(timer.kind, timer.home, timer.user)},
            {"machine_wide", timer.machine_timer_present && timer.machine_timer_present(timer.kind)}};
}

// The order is the precedence: an administrator-level hook hides both a user-level one and a
// problem in the text, while the JSON form keeps all three values.
std::string status_of(const json& entry) {
    if (entry["administrator"].get<bool>()) return "administrator-level";
    if (entry["user"].get<bool>()) return "user-level";
    if (entry["problem"].is_string()) return "unknown: " + entry["problem"].get<std::string>();
    return "none";
}

// A machine-wide timer is named ahead of the user's own, even when both are installed.
std::string timer_line(const json& timer) {
    if (timer.is_null()) return "Timer: none on this platform";
    if (timer["machine_wide"].get<bool>()) return "Timer: machine-wide";
    if (timer["installed"].get<bool>()) return "Timer: " + timer["name"].get<std::string>();
    return "Timer: none; `plumewise managed enroll` installs it";
}

// The size test keeps longer names whole, since resize alone would cut them to 8 characters; "abc"
// gets five spaces.
std::string padded(std::string key) {
    if (key.size() < 8) key.resize(8, ' ');
    return key;
}

// Lines are joined with line feeds; a block that ends with its own line feed ends there.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Only one final line feed is dropped, so file contents don't cause an extra blank line.
        // The lines "a\n", "" and "b" give "a\n\nb": one blank line between a and b.
        text += (i == 0 ? "" : "\n") + (line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
    }
    return text;
}

// `file`, `format` and `text` are filled together at the end or all stay null, which
// append_admin_text shows as an agent without an administrator-level location. `present` is set in
// either case.
json admin_entry(const ManagedEnvironment& environment, std::string_view agent) {
    const hooks::SessionHookCommand command = hooks::session_hook_command(environment.program, agent);
    json entry = {{"agent", agent}, {"file", nullptr}, {"format", nullptr}, {"text", nullptr},
                  {"present", admin_present(environment, agent, command.id)}};
    const hooks::SessionHookSpec* row = hooks::find_session_hook_row(agent);
    const std::optional<fs::path> file = hooks::session_hook_admin_settings_path(agent);
    if (row == nullptr || !file) return entry;
    try {
        // Called only for its exception: a command it rejects leaves the entry with its nulls, and
        // no text is built for it.
        hooks::hook_id_for_agent(command.hook());
    } catch (const hooks::SessionHookError&) {
        return entry;
    }
    entry["file"] = file->string();
    entry["format"] = row->admin_format == hooks::AdminFormat::Toml ? "toml" : "json";
    entry["text"] = hooks::admin_hook_entry_text(*row, command.hook());
    return entry;
}

// The three lists start as empty arrays, so a plan without files or commands still has every key.
// Commands keep the plan's order.
json plan_json(const mm::TimerPlan& plan) {
    json document = {{"write", json::array()}, {"remove", json::array()}, {"commands", json::array()}};
    for (const mm::TimerFile& file : plan.write) {
        document["write"].push_back({{"path", file.path.string()}, {"contents", file.contents}});
    }
    for (const fs::path& path : plan.remove) document["remove"].push_back(path.string());
    for (const mm::TimerCommand& command : plan.commands) {
        document["commands"].push_back({{"args", command.args}, {"required", command.required}});
    }
    return document;
}

void append_admin_text(std::vector<std::string>& lines, const json& entry) {
    const std::string agent = entry["agent"].get<std::string>();
    if (entry["file"].is_null() || entry["text"].is_null()) {
        lines.push_back(agent + ": no administrator-level location; the machine-wide timer covers it");
    } else {
        const std::string verb = entry["format"] == "toml" ? "add to" : "merge into";
        const std::string suffix = entry["present"].get<bool>() ? " (already present)" : "";
        lines.push_back(agent + ": " + verb + " " + entry["file"].get<std::string>() + suffix);
        lines.push_back(entry["text"].get<std::string>());
    }
    // The empty line separates this agent's block from the next one or from the timer section.
    lines.emplace_back();
}

// Shows the files to write and then the commands; the plan's `remove` list and the `required`
// flags appear only in the JSON form.
void append_timer_text(std::vector<std::string>& lines, const json& timer) {
    if (timer.is_null()) {
        lines.emplace_back("Machine-wide timer: none on this platform");
        return;
    }
    lines.emplace_back("Machine-wide timer:");
    for (const json& file : timer["write"]) {
        lines.push_back(file["path"].get<std::string>() + ":");
        lines.push_back(file["contents"].get<std::string>());
    }
    for (const json& command : timer["commands"]) {
        std::string run = "then run:";
        for (const json& arg : command["args"]) run += " " + arg.get<std::string>();
        lines.emplace_back();
        lines.push_back(run);
    }
}

}  // namespace

// Calling the parameter `json`, as the header does, would hide the type alias that the body needs.
std::string user_hooks_view(const ManagedEnvironment& environment, bool json_output) {
    json document = {{"agents", json::array()}, {"timer", user_timer(environment)}};
    for (const std::string_view agent : hooks::installable_hook_agents()) {
        document["agents"].push_back(user_entry(environment, agent));
    }
    if (json_output) return document.dump(2);
    std::vector<std::string> lines = {"Session-start hooks:"};
    for (const json& entry : document["agents"]) {
        lines.push_back("  " + padded(entry["agent"].get<std::string>()) + " " + status_of(entry));
    }
    lines.push_back(timer_line(document["timer"]));
    return joined(lines);
}

std::string system_hooks_view(const ManagedEnvironment& environment, std::optional<mm::TimerKind> timer_kind,
                              bool json_output) {
    json document = {{"hooks", json::array()}, {"timer", nullptr}};
    for (const std::string_view agent : hooks::installable_hook_agents()) {
        document["hooks"].push_back(admin_entry(environment, agent));
    }
    // The plan is made from the caller's `timer_kind`, not from environment.timer, so it is shown
    // even when the user's own timer is switched off.
    if (timer_kind) document["timer"] = plan_json(mm::machine_timer_plan(*timer_kind, environment.program));
    if (json_output) return document.dump(2);
    std::vector<std::string> lines;
    for (const json& entry : document["hooks"]) append_admin_text(lines, entry);
    append_timer_text(lines, document["timer"]);
    return joined(lines);
}

}  // namespace plumewise::cli::managed
