#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/tools/command_tools.hpp"
#include "plumewise/agents/runtime/tools/tool_path.hpp"
#include "git_refusal.hpp"
#include "plumewise/core/storage/git_runner.hpp"
#include "plumewise/foundation/platform/once.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

namespace process = foundation::process;

/// Settings that name a program for git to run, pinned for every call to values that run nothing
/// the repository chose: a model can write .git/config with the file tools.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kPinnedSettings = {{
    {"protocol.ext.allow", "never"},
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"core.sshCommand", "ssh"},
    {"core.pager", "cat"},
    // Nothing reads the terminal: an editor could only wait for the deadline.
    {"core.editor", "false"},
    {"sequence.editor", "false"},
    // The empty helper empties the list of helpers; without a pass program nothing asks.
    {"credential.helper", ""},
    {"core.askPass", ""},
    // Signing then fails instead of running the program.
    {"gpg.program", ""},
    {"gpg.openpgp.program", ""},
    {"gpg.x509.program", ""},
    {"gpg.ssh.program", ""},
    {"gpg.ssh.defaultKeyCommand", ""},
    // Empty, it lists no alternate's refs; the pack programs would run it otherwise.
    {"core.alternateRefsCommand", ""},
}};

/// What a driver or help viewer that the configuration names runs, by its section, and the
/// value that runs nothing instead: an empty filter filters nothing, an empty diff command or text
/// conversion fails that file's diff, a merge driver of `false` leaves a conflict, and a help
/// viewer or browser without a command shows no page.
struct DriverCommand {
    std::string_view section;
    std::string_view key;
    std::string_view pinned;
};
constexpr std::array<DriverCommand, 10> kDriverCommands = {{
    {"filter", "clean", ""},
    {"filter", "smudge", ""},
    {"filter", "process", ""},
    {"diff", "command", ""},
    {"diff", "textconv", ""},
    {"merge", "driver", "false"},
    {"man", "cmd", ""},
    {"man", "path", ""},
    {"browser", "cmd", ""},
    {"browser", "path", ""},
}};

using Settings = std::vector<std::pair<std::string, std::string>>;

/// The environment of every git call: no repository or configuration handed down by an outer git
/// (core::storage::git_environment), no system or global configuration, and the pins last.
process::Environment git_tool_environment(const process::Environment& base, const Settings& repository_pins = {}) {
    process::Environment environment = core::storage::git_environment(base);
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    environment["GIT_CONFIG_GLOBAL"] = "/dev/null";
    // Set, even empty, it stands for every core.gitProxy of the configuration: no proxy runs.
    environment["GIT_PROXY_COMMAND"] = "";
    std::size_t index = 0;
    const auto pin = [&](std::string_view key, std::string_view value) {
        environment["GIT_CONFIG_KEY_" + std::to_string(index)] = key;
        environment["GIT_CONFIG_VALUE_" + std::to_string(index)] = value;
        ++index;
    };
    for (const auto& [key, value] : kPinnedSettings) pin(key, value);
    for (const auto& [key, value] : repository_pins) pin(key, value);
    environment["GIT_CONFIG_COUNT"] = std::to_string(index);
    return environment;
}

/// The output of a git call with `args` in the call's folder, or nothing when it fails.
std::optional<std::string> git_answer(std::vector<std::string> args, const process::Environment& environment,
                                      const ToolContext& context) {
    args.insert(args.begin(), "git");
    process::ChildCommand command{.argv = std::move(args), .environment = environment, .working_dir = context.cwd};
    command.stdin_mode = process::Input::Null;
    command.stderr_mode = process::Output::Discard;
    command.time_limit = context.command_timeout;
    try {
        process::ChildResult result = process::run_child(command);
        if (result.succeeded()) return std::move(result.out);
    } catch (const process::ProcessError&) {
    }
    return std::nullopt;
}

/// The names of the settings git reads in the call's folder, includes followed; none when git
/// cannot read them (the call itself then says why). No option before the command word that
/// would make git read another repository's is let through, so these are the call's own.
std::vector<std::string> configured_names(const process::Environment& environment, const ToolContext& context) {
    std::vector<std::string> names;
    const std::optional<std::string> listed = git_answer({"config", "--null", "--name-only", "--list"}, environment, context);
    std::istringstream entries(listed.value_or(""));
    for (std::string name; std::getline(entries, name, '\0');) names.push_back(std::move(name));
    return names;
}

/// git takes the work tree the repository's configuration names (core.worktree) before any
/// setting given beside the call could pin it: a call whose work tree lies outside the roots, or
/// cannot be told, is refused.
std::optional<std::string> work_tree_refusal(const std::vector<std::string>& names, const process::Environment& environment,
                                             const ToolContext& context) {
    if (std::find(names.begin(), names.end(), "core.worktree") == names.end()) return std::nullopt;
    std::string top = git_answer({"rev-parse", "--show-toplevel"}, environment, context).value_or("");
    while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
    if (!top.empty() && resolve_tool_path(top, context).allowed) return std::nullopt;
    return "git work tree '" + top + "' (core.worktree) is outside allowed roots";
}

/// Pins to nothing the programs the configuration in the call's folder names: each driver and
/// viewer of kDriverCommands (there is no pin for those not yet named) and an external diff,
/// pinned only when set, since git fails every diff with an empty one.
Settings repository_pins(const std::vector<std::string>& names) {
    Settings pins;
    std::set<std::pair<std::string, std::string>> drivers;
    bool external_diff = false;
    for (const std::string& name : names) {
        external_diff = external_diff || name == "diff.external";
        // <section>.<driver>.<key>: the driver's name may itself hold dots.
        const std::size_t first_dot = name.find('.');
        const std::size_t last_dot = name.rfind('.');
        if (first_dot == std::string::npos || last_dot <= first_dot + 1) continue;
        drivers.emplace(name.substr(0, first_dot), name.substr(first_dot + 1, last_dot - first_dot - 1));
    }
    if (external_diff) pins.emplace_back("diff.external", "");
    for (const auto& [section, driver] : drivers) {
        for (const DriverCommand& command : kDriverCommands) {
            if (command.section != section) continue;
            pins.emplace_back(section + "." + driver + "." + std::string(command.key), std::string(command.pinned));
        }
    }
    return pins;
}

/// The commands the installed git has of its own, asked once; none when git cannot say (then
/// the call itself reports why git does not run).
const std::optional<std::set<std::string>>& own_git_commands(const process::Environment& environment) {
    static foundation::platform::Once asked;
    static std::optional<std::set<std::string>> commands;
    asked.call([&] {
        process::ChildCommand command{.argv = {"git", "--list-cmds=main"}, .environment = environment, .working_dir = "/"};
        command.stdin_mode = process::Input::Null;
        command.stderr_mode = process::Output::Discard;
        command.time_limit = std::chrono::seconds(30);
        try {
            const process::ChildResult result = process::run_child(command);
            if (!result.succeeded()) return;
            std::istringstream lines(result.out);
            std::set<std::string> names;
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty()) names.insert(line);
            }
            if (!names.empty()) commands = std::move(names);
        } catch (const process::ProcessError&) {
        }
    });
    return commands;
}

}  // namespace

chat::ToolDefinition GitTool::definition() const {
    return function_definition("git", "Execute git commands",
                               {{"args", {{"type", "string"}, {"description", "Git subcommand and arguments"}}}}, {"args"});
}

ToolOutput GitTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const std::optional<std::vector<std::string>> words = split_shell_words(required_text(arguments, "args"));
    if (!words) return tool_failure("unclosed quote in args");
    const process::Environment pinned = git_tool_environment(context.command_environment);
    if (const std::optional<std::string> refused = git_refusal(*words, context, own_git_commands(pinned))) {
        return tool_failure(*refused);
    }
    const std::vector<std::string> names = configured_names(pinned, context);
    if (const std::optional<std::string> refused = work_tree_refusal(names, pinned, context)) return tool_failure(*refused);
    const process::Environment environment = git_tool_environment(context.command_environment, repository_pins(names));
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), words->begin(), words->end());
    return run_command_with_timeout(argv, static_cast<std::uint64_t>(context.command_timeout.count()), environment,
                                    context);
}

}  // namespace plumewise::agents::runtime::tools
