#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/tools/command_tools.hpp"
#include "plumewise/core/storage/git_runner.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

namespace process = foundation::process;

/// The options that make git run a program of the caller's choosing, refused wherever they stand.
constexpr std::array<std::string_view, 6> kRefusedGitOptions = {"-c",            "--config-env",   "--exec-path",
                                                                "--upload-pack", "--receive-pack", "--exec"};

/// git's own options that point it at another repository or folder, refused before the command word.
constexpr std::array<std::string_view, 4> kRefusedPlaceOptions = {"-C", "--git-dir", "--work-tree", "--namespace"};

/// Settings that name a program for git to run, pinned for every call to values that run nothing
/// the repository chose: a model can write .git/config with the file tools.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPinnedSettings = {{
    {"protocol.ext.allow", "never"},
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"core.sshCommand", "ssh"},
    {"core.pager", "cat"},
    // Nothing reads the terminal: an editor could only wait for the deadline.
    {"core.editor", "false"},
    {"sequence.editor", "false"},
    // The empty helper empties the list of helpers.
    {"credential.helper", ""},
}};

/// The refused option `word` names, also abbreviated or with "=" and a value.
bool refused_anywhere(std::string_view word) {
    const std::string_view option = word.substr(0, word.find('='));
    for (const std::string_view refused : kRefusedGitOptions) {
        if (option == refused) return true;
        if (refused.starts_with("--") && option.size() > 2 && option.starts_with("--") && refused.starts_with(option)) {
            return true;
        }
    }
    return false;
}

bool refused_before_command(std::string_view word) {
    return std::any_of(kRefusedPlaceOptions.begin(), kRefusedPlaceOptions.end(), [&](std::string_view refused) {
        // "-C<path>" is not git's syntax, but nothing that starts so is let through either.
        return word == refused || (refused.starts_with("--") ? word.starts_with(std::string(refused) + "=")
                                                             : word.starts_with(refused));
    });
}

/// The environment of every git call: no repository or configuration handed down by an outer git
/// (core::storage::git_environment), no system or global configuration, and the pins last.
process::Environment git_tool_environment(const process::Environment& base) {
    process::Environment environment = core::storage::git_environment(base);
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    environment["GIT_CONFIG_GLOBAL"] = "/dev/null";
    std::size_t index = 0;
    for (const auto& [key, value] : kPinnedSettings) {
        environment["GIT_CONFIG_KEY_" + std::to_string(index)] = key;
        environment["GIT_CONFIG_VALUE_" + std::to_string(index)] = value;
        ++index;
    }
    environment["GIT_CONFIG_COUNT"] = std::to_string(index);
    return environment;
}

/// The commands the installed git has of its own, asked once; none when git cannot say (then
/// the call itself reports why git does not run).
const std::optional<std::set<std::string>>& own_git_commands(const process::Environment& environment) {
    static std::once_flag asked;
    static std::optional<std::set<std::string>> commands;
    std::call_once(asked, [&] {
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

/// Why the words may not run, or nothing when they may.
std::optional<std::string> refusal(const std::vector<std::string>& words, const process::Environment& environment) {
    for (const std::string& word : words) {
        if (refused_anywhere(word)) return "git option '" + word + "' is not allowed";
    }
    for (const std::string& word : words) {
        if (refused_before_command(word)) return "git option '" + word + "' is not allowed";
        if (word.starts_with("-")) continue;
        // An alias of the repository's configuration could run anything.
        const auto& commands = own_git_commands(environment);
        if (commands && !commands->contains(word)) return "git command '" + word + "' is not allowed";
        break;
    }
    return std::nullopt;
}

}  // namespace

chat::ToolDefinition GitTool::definition() const {
    return function_definition("git", "Execute git commands",
                               {{"args", {{"type", "string"}, {"description", "Git subcommand and arguments"}}}}, {"args"});
}

ToolOutput GitTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const std::optional<std::vector<std::string>> words = split_shell_words(required_text(arguments, "args"));
    if (!words) return tool_failure("unclosed quote in args");
    const process::Environment environment = git_tool_environment(context.command_environment);
    if (const std::optional<std::string> refused = refusal(*words, environment)) return tool_failure(*refused);
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), words->begin(), words->end());
    return run_command_with_timeout(argv, static_cast<std::uint64_t>(context.command_timeout.count()), environment,
                                    context);
}

}  // namespace plumewise::agents::runtime::tools
