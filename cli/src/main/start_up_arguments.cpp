/*
 * Answers start-up questions about the command line by scanning the raw arguments, without the
 * real parser. Dropping options leaves the command words, and from these the code recognises
 * lifecycle commands, serve runs and the registry entry being addressed. One function changes the
 * arguments: it joins a negative number to the numeric option before it, so that the number does
 * not look like an option of its own. The scans look for fixed spellings and report no errors
 * about the rest.
 */
#include "plumewise/cli/main/start_up_arguments.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace plumewise::cli::main {

namespace {

constexpr std::array<std::string_view, 6> kMovedSkillCommands = {"add", "remove", "update", "list", "read", "search"};

// Compares whole arguments, so '--json' is not found in '--json=x'.
bool contains(const std::vector<std::string>& args, std::string_view word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

// "-" and decimal digits, with an optional fraction, not all of them zero: "-3", "-0.5".
bool reads_as_negative_number(std::string_view text) {
    if (!text.starts_with('-')) return false;
    text.remove_prefix(1);
    const std::size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the rest of the text, so '3' is all whole
    // part.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // all_of is true for an empty range, so the empty cases are tested separately. That is what
    // rejects '-', '-.5' and '-3.'.
    if (whole.empty() || !digits(whole) || (point != std::string_view::npos && (fraction.empty() || !digits(fraction)))) {
        return false;
    }
    // Requires one nonzero digit: '-0.5' passes because of the 5, while '-0' and '-0.0' do not.
    return text.find_first_of("123456789") != std::string_view::npos;
}

// The arguments after the program path that do not begin with "-", leaving out the value after
// "--skills-dir": a global option's value is never a command word, wherever the option stands.
std::vector<std::string_view> command_words(const std::vector<std::string>& args) {
    // The views point into args, so the result must not be used after args is changed.
    std::vector<std::string_view> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--skills-dir") {
            // Steps over the value, which the loop's own increment then leaves behind. The form
            // '--skills-dir=x' is one argument and is dropped by the dash test.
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
    // Only the first two words are compared, so options before or between them make no difference:
    // 'skill --global add x' still gives skill and add.
    const std::vector<std::string_view> words = command_words(args);
    if (words.size() < 2) return false;
    return std::find(kLifecycleCommands.begin(), kLifecycleCommands.end(), std::pair(words[0], words[1])) !=
           kLifecycleCommands.end();
}

// The MCP commands read their port as text, so that their own message reports a bad one.
bool takes_number(const framework::spec::ArgSpec& arg) {
    if (arg.kind != framework::spec::ArgKind::Option) return false;
    const framework::spec::ValueType::Kind kind = arg.value_type.kind;
    return kind == framework::spec::ValueType::Kind::Int || kind == framework::spec::ValueType::Kind::Float || arg.name == "port";
}

// The deepest command whose path the leading command words spell.
const framework::command::CommandEntry* addressed_command(const std::vector<std::string>& args,
                                                          const framework::command::CommandRegistry& registry) {
    const std::vector<std::string_view> words = command_words(args);
    // Tries the longest path first and drops one word at a time, so trailing positional values
    // fall away: for 'skill read foo' it looks up all three words, then 'skill read', then
    // 'skill'.
    for (std::size_t length = words.size(); length > 0; --length) {
        const std::vector<std::string> path(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(length));
        if (const framework::command::CommandEntry* entry = registry.find_command(path)) return entry;
    }
    return nullptr;
}

std::vector<std::string> numeric_option_words(const framework::command::CommandEntry& entry) {
    std::vector<std::string> words;
    for (const framework::spec::ArgSpec& arg : entry.spec->args) {
        if (!takes_number(arg)) continue;
        // Both spellings are listed, because the arguments are later compared with these words as
        // whole strings.
        words.push_back("--" + arg.long_or_name());
        if (arg.short_letter) words.push_back(std::string{'-', *arg.short_letter});
    }
    return words;
}

}  // namespace

std::optional<std::string> moved_skill_command_message(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Global options may stand before the command word and are passed over; the first argument
        // that is none of these decides the result.
        if (arg == "--global" || arg == "--verbose" || arg == "-v" || arg.starts_with("--skills-dir=")) continue;
        if (arg == "--skills-dir") {
            ++i;
            continue;
        }
        // Any other word or option ends the search, so 'plumewise skill add' gives no message
        // while 'plumewise --global add' does.
        if (std::find(kMovedSkillCommands.begin(), kMovedSkillCommands.end(), arg) == kMovedSkillCommands.end()) {
            return std::nullopt;
        }
        return "Error: skill commands moved to 'plumewise skill " + arg + "'; run 'plumewise skill " + arg +
               " --help' for usage";
    }
    return std::nullopt;
}

void join_negative_numbers(std::vector<std::string>& args, const framework::command::CommandRegistry& registry) {
    const framework::command::CommandEntry* entry = addressed_command(args, registry);
    // With no known command there are no option types to go by, so the arguments stay as they are.
    if (entry == nullptr) return;
    const std::vector<std::string> options = numeric_option_words(*entry);
    // The bound is read again on each pass because erase shortens args, and it guarantees that a
    // following argument exists.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (std::find(options.begin(), options.end(), args[i]) == options.end()) continue;
        if (!reads_as_negative_number(args[i + 1])) continue;
        // An option '--n' followed by '-3' becomes the single argument '--n=-3'. The text must be
        // appended before the erase removes it.
        args[i] += "=" + args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

bool verbose_requested(const std::vector<std::string>& args) { return contains(args, "--verbose") || contains(args, "-v"); }

bool is_mcp_serve_run(const std::vector<std::string>& args) {
    const std::vector<std::string_view> words = command_words(args);
    // Here 'serve' may be any command word after 'mcp', whereas the server test in
    // shows_step_progress wants it as the second word.
    return !words.empty() && words.front() == "mcp" && std::find(words.begin(), words.end(), "serve") != words.end();
}

bool shows_step_progress(const std::vector<std::string>& args, const run_end::RunModeFlags& flags, bool stderr_is_terminal,
                         bool no_progress_variable) {
    const std::vector<std::string_view> words = command_words(args);
    const bool server = !words.empty() && words.front() == "server" && words.size() > 1 && words[1] == "serve";
    // With --verbose the log shares standard error, and its lines would run into the step's.
    return stderr_is_terminal && !no_progress_variable && !flags.json_mode && !verbose_requested(args) && !server &&
           !is_mcp_serve_run(args);
}

run_end::RunModeFlags derive_run_mode_flags(const std::vector<std::string>& args) {
    run_end::RunModeFlags flags;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json" || arg == "--format=json" ||
            (arg == "--format" && i + 1 < args.size() && args[i + 1] == "json")) {
            flags.json_mode = true;
        }
        if (arg == "--global") flags.global_scope = true;
        if (arg == "--dry-run" || arg == "--check") flags.dry_run = true;
    }
    // Depends on the literal '--json', so '--format json' turns on json_mode but leaves this flag
    // false.
    flags.lifecycle_command = contains(args, "--json") && is_lifecycle_command(args);
    return flags;
}

}  // namespace plumewise::cli::main
