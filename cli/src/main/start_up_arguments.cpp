#include "plumewise/cli/main/start_up_arguments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string_view>


namespace plumewise::cli {

namespace {

constexpr std::array<std::string_view, 6> kMovedSkillCommands = {"add", "remove", "update", "list", "read", "search"};

bool contains(const std::vector<std::string>& args, std::string_view word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars reads no "+" sign.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The arguments after the program path that do not begin with "-".
std::vector<std::string_view> positional_words(const std::vector<std::string>& args) {
    std::vector<std::string_view> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with('-')) words.emplace_back(args[i]);
    }
    return words;
}

// As positional_words, but the value after "--skills-dir" is not a word either.
std::vector<std::string_view> command_words(const std::vector<std::string>& args) {
    std::vector<std::string_view> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--skills-dir") {
            ++i;
        } else if (!args[i].starts_with('-')) {
            words.emplace_back(args[i]);
        }
    }
    return words;
}

bool is_lifecycle_command(const std::vector<std::string>& args) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kLifecycleCommands = {{
        {"skill", "add"},
        {"skill", "update"},
        {"skill", "remove"},
        {"project", "install"},
        {"project", "repin"},
        {"bundle", "add"},
        {"bundle", "update"},
        {"bundle", "remove"},
        {"bundle", "override"},
    }};
    const std::vector<std::string_view> words = command_words(args);
    if (words.size() < 2) return false;
    return std::find(kLifecycleCommands.begin(), kLifecycleCommands.end(), std::pair(words[0], words[1])) !=
           kLifecycleCommands.end();
}

// Each of `options` followed by a negative whole number becomes one argument "{option}={number}".
void join_negative_values(std::vector<std::string>& args, std::initializer_list<std::string_view> options) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (std::find(options.begin(), options.end(), args[i]) == options.end()) continue;
        const std::optional<std::int64_t> number = whole_number(args[i + 1]);
        if (!number || *number >= 0) continue;
        args[i] += "=" + args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

}  // namespace

std::optional<std::string> moved_skill_command_message(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--global" || arg == "--verbose" || arg == "-v" || arg.starts_with("--skills-dir=")) continue;
        if (arg == "--skills-dir") {
            ++i;
            continue;
        }
        if (std::find(kMovedSkillCommands.begin(), kMovedSkillCommands.end(), arg) == kMovedSkillCommands.end()) {
            return std::nullopt;
        }
        return "Error: skill commands moved to 'plumewise skill " + arg + "'; run 'plumewise skill " + arg +
               " --help' for usage";
    }
    return std::nullopt;
}

void rewrite_negative_search_limit(std::vector<std::string>& args) {
    if (!contains(args, "skill") || !contains(args, "search")) return;
    join_negative_values(args, {"--limit", "-l"});
}

void rewrite_negative_analysis_counts(std::vector<std::string>& args) {
    const std::vector<std::string_view> words = command_words(args);
    if (words.empty() || words.front() != "analysis") return;
    join_negative_values(args, {"--limit", "-l", "--num-clusters", "-k", "--min-size"});
}

bool verbose_requested(const std::vector<std::string>& args) { return contains(args, "--verbose") || contains(args, "-v"); }

bool is_mcp_serve_run(const std::vector<std::string>& args) {
    const std::vector<std::string_view> words = positional_words(args);
    return !words.empty() && words.front() == "mcp" && std::find(words.begin(), words.end(), "serve") != words.end();
}

bool shows_step_progress(const std::vector<std::string>& args, const RunModeFlags& flags, bool stderr_is_terminal,
                         bool no_progress_variable) {
    const std::vector<std::string_view> words = command_words(args);
    const bool server = !words.empty() && words.front() == "server" && words.size() > 1 && words[1] == "serve";
    // With --verbose the log shares standard error, and its lines would run into the step's.
    return stderr_is_terminal && !no_progress_variable && !flags.json_mode && !verbose_requested(args) && !server &&
           !is_mcp_serve_run(args);
}

RunModeFlags derive_run_mode_flags(const std::vector<std::string>& args) {
    RunModeFlags flags;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json" || arg == "--format=json" ||
            (arg == "--format" && i + 1 < args.size() && args[i + 1] == "json")) {
            flags.json_mode = true;
        }
        if (arg == "--global") flags.global_scope = true;
        if (arg == "--dry-run" || arg == "--check") flags.dry_run = true;
    }
    flags.lifecycle_command = contains(args, "--json") && is_lifecycle_command(args);
    return flags;
}

}  // namespace plumewise::cli
