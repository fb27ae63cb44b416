#include "git_refusal.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "plumewise/agents/runtime/tools/tool_path.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

/// The options that make git run a program of the caller's choosing, refused wherever they stand.
constexpr std::array<std::string_view, 5> kRefusedGitOptions = {"--config-env", "--exec-path", "--upload-pack",
                                                                "--receive-pack", "--exec"};

/// git's own options that set configuration or point it at another repository or folder, refused
/// before the command word: "--bare" makes the working folder the repository, whose configuration
/// is then another than the one the call's pins are read from. After the command word, "-c" is
/// the command's own option ("grep -c", "switch -c").
constexpr std::array<std::string_view, 6> kRefusedPlaceOptions = {"-c", "-C", "--git-dir", "--work-tree",
                                                                  "--namespace", "--bare"};

/// Commands that run a program by their nature (merge-index, web--browse, instaweb, daemon's hook,
/// imap-send's tunnel, send-email's mail program and shell the one they are given), or, as
/// worktree and for-each-repo, work in folders wherever they are told.
constexpr std::array<std::string_view, 12> kRefusedCommands = {
    "difftool",      "mergetool", "filter-branch", "worktree",   "merge-index", "web--browse",
    "for-each-repo", "instaweb",  "daemon",        "imap-send", "send-email",  "shell"};

/// Commands whose first word names a sub-command that runs a program.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kRefusedSubcommands = {{
    {"bisect", "run"},
    {"submodule", "foreach"},
}};

/// A command's own option that runs a program: its short letter (none: '\0') and its long name.
struct CommandOption {
    std::string_view command;
    char letter;
    std::string_view name;
};
constexpr std::array<CommandOption, 5> kRefusedCommandOptions = {{
    {"rebase", 'x', "--exec"},
    {"grep", 'O', "--open-files-in-pager"},
    {"clone", 'u', "--upload-pack"},
    // What clone configures, or copies from a template, is read by its own checkout: a filter runs.
    {"clone", 'c', "--config"},
    {"clone", '\0', "--template"},
}};

std::string refused_option(std::string_view word) { return "git option '" + std::string(word) + "' is not allowed"; }
std::string refused_command(std::string_view word) { return "git command '" + std::string(word) + "' is not allowed"; }

/// Whether `word` is the long option `name`, also abbreviated as git accepts it or with "=" and a value.
bool names_long_option(std::string_view word, std::string_view name) {
    const std::string_view option = word.substr(0, word.find('='));
    return option.size() > 2 && option.starts_with("--") && name.starts_with(option);
}

bool refused_anywhere(std::string_view word) {
    return std::any_of(kRefusedGitOptions.begin(), kRefusedGitOptions.end(),
                       [&](std::string_view refused) { return names_long_option(word, refused); });
}

bool refused_before_command(std::string_view word) {
    return std::any_of(kRefusedPlaceOptions.begin(), kRefusedPlaceOptions.end(), [&](std::string_view refused) {
        // "-C<path>" is not git's syntax, but nothing that starts so is let through either.
        return word == refused ||
               (refused.starts_with("--") ? word.starts_with(std::string(refused) + "=") : word.starts_with(refused));
    });
}

bool is_short_option(std::string_view word) { return word.size() > 1 && word[0] == '-' && word[1] != '-'; }

/// The short option `letter`, also bundled with others ("-iO") or with its value attached ("-xmake").
/// The letter inside another option's attached value ("-eTODO") is refused too: telling them
/// apart would take each command's own table of options.
bool names_short_option(std::string_view word, char letter) {
    return letter != '\0' && is_short_option(word) && word.find(letter) != std::string_view::npos;
}

/// The word after the command word at `at` that is one of that command's refused options.
std::optional<std::string> refused_command_option(const std::vector<std::string>& words, std::size_t at) {
    for (const CommandOption& refused : kRefusedCommandOptions) {
        if (words[at] != refused.command) continue;
        for (std::size_t next = at + 1; next < words.size(); ++next) {
            if (names_short_option(words[next], refused.letter) || names_long_option(words[next], refused.name)) {
                return words[next];
            }
        }
    }
    return std::nullopt;
}

/// The texts of `word` that git may take as a path: the word, a value after "=", and the value
/// attached to a short option.
std::vector<std::string_view> path_readings(std::string_view word) {
    std::vector<std::string_view> readings = {word};
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos) readings.push_back(word.substr(equals + 1));
    if (is_short_option(word) && word.size() > 2) readings.push_back(word.substr(2));
    return readings;
}

bool reaches_outside(std::string_view word, const ToolContext& context) {
    const std::vector<std::string_view> readings = path_readings(word);
    return std::any_of(readings.begin(), readings.end(), [&](std::string_view reading) {
        return !reading.empty() && !resolve_tool_path(reading, context).allowed;
    });
}

/// The refusal of the command word at `words[at]` and of what follows it.
std::optional<std::string> command_refusal(const std::vector<std::string>& words, std::size_t at,
                                           const std::optional<std::set<std::string>>& own_commands) {
    const std::string& command = words[at];
    if (own_commands && !own_commands->contains(command)) return refused_command(command);
    if (std::find(kRefusedCommands.begin(), kRefusedCommands.end(), command) != kRefusedCommands.end()) {
        return refused_command(command);
    }
    if (std::optional<std::string> option = refused_command_option(words, at)) return refused_option(*option);
    const auto rest = words.begin() + static_cast<std::ptrdiff_t>(at) + 1;
    const auto first_word =
        std::find_if(rest, words.end(), [](const std::string& word) { return !word.starts_with("-"); });
    for (const auto& [parent, sub] : kRefusedSubcommands) {
        if (command == parent && first_word != words.end() && *first_word == sub) {
            return refused_command(command + " " + *first_word);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> git_refusal(const std::vector<std::string>& words, const ToolContext& context,
                                       const std::optional<std::set<std::string>>& own_commands) {
    for (const std::string& word : words) {
        if (refused_anywhere(word)) return refused_option(word);
        // The ext transport runs a command; it is switched off as well, but never asked for.
        if (word.find("ext::") != std::string::npos) return "git argument '" + word + "' is not allowed";
    }
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (refused_before_command(words[at])) return refused_option(words[at]);
        if (words[at].starts_with("-")) continue;
        if (std::optional<std::string> refused = command_refusal(words, at, own_commands)) return refused;
        break;
    }
    for (const std::string& word : words) {
        if (reaches_outside(word, context)) return "git argument '" + word + "' is outside allowed roots";
    }
    return std::nullopt;
}

}  // namespace plumewise::agents::runtime::tools
