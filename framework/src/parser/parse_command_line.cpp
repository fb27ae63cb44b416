/*
 * Runs the matcher over the command line and turns its result into the outcome for the caller.
 * Help and version requests end the work early, and failures become framework errors with a code,
 * a hint and, in some cases, a detail. A matched line is looked up in the registry by its path,
 * and its recorded words are then converted against that command's specs and against the global
 * options. The suggestions switch decides whether close names reach the hints.
 */
#include "plumewise/framework/parser/parse_command_line.hpp"

#include "plumewise/framework/parser/command_line_matcher.hpp"
#include "parser/matches_to_args.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::parser {

namespace {

// A lone dash counts here too, although the matcher treats it as a plain word.
bool begins_with_dash(const std::string& word) { return word.starts_with('-'); }

command::FrameworkError parse_error(std::string code, std::string message, std::string hint,
                                    std::optional<std::string> detail = std::nullopt) {
    return command::FrameworkError{.message = std::move(message),
                                   .hint = std::move(hint),
                                   .detail = std::move(detail),
                                   .code = std::move(code),
                                   .category = command::ErrorCategory::Parse};
}

std::string did_you_mean(const std::string& name) { return "Did you mean '" + name + "'?"; }

command::FrameworkError unknown_argument(const MatchFailure& failure, bool suggestions) {
    const std::optional<std::string> detail = suggestions ? std::optional(failure.argument) : std::nullopt;
    // For --limit -5 the matcher sets value_of to --limit, and the hint reads: write --limit=-5 to
    // give '-5' as the value of --limit.
    if (const auto& option = failure.value_of) {
        const std::string& word = failure.argument;
        return parse_error("E002", "unknown argument '" + word + "'",
                           "write " + *option + "=" + word + " to give '" + word + "' as the value of " + *option,
                           detail);
    }
    std::string hint = "Use --help to see available arguments";
    if (suggestions && failure.suggested_argument) {
        const std::string& name = *failure.suggested_argument;
        // The matcher's suggestions already carry the dashes; they are added only where missing,
        // so the hint does not show them twice.
        hint = did_you_mean(name.starts_with("--") ? name : "--" + name);
    }
    return parse_error("E002", "unknown argument", std::move(hint), detail);
}

command::FrameworkError missing_required(const MatchFailure& failure) {
    const std::string names = failure.missing.empty() ? "required argument" : foundation::text::join(failure.missing, ", ");
    return parse_error("E003", "missing required argument " + names, "Use --help to see required arguments");
}

// Every other failure reads as an unknown command, named after the leading words of the line.
command::FrameworkError unknown_command(const MatchFailure& failure, const std::vector<std::string>& args, bool suggestions) {
    // The matcher skips args[0], so the first word it reads is at index 1, and a line without
    // words has none.
    const std::string first = args.size() > 1 ? args[1] : "";
    std::string hint = suggestions && failure.suggested_subcommand ? did_you_mean(*failure.suggested_subcommand)
                                                                   : "Use --help to see available commands";
    // The error's code and line are the general ones; the hint names what went wrong.
    if (failure.given_twice) hint = *failure.given_twice + " may be given once";
    // Two leading words without a dash make it a nested path: db foo --all x gives E012 for 'db
    // foo', as the words stop at the first dash, with db as the detail. A single one, as in foo
    // --all, gives E001.
    if (args.size() >= 3 && !begins_with_dash(args[1]) && !begins_with_dash(args[2])) {
        std::vector<std::string> words;
        for (std::size_t i = 1; i < args.size() && !begins_with_dash(args[i]); ++i) words.push_back(args[i]);
        return parse_error("E012", "nested command path '" + foundation::text::join(words, " ") + "' not found", std::move(hint),
                           first);
    }
    return parse_error("E001", "unrecognized subcommand '" + first + "'", std::move(hint), first);
}

command::FrameworkError to_framework_error(const MatchFailure& failure, const std::vector<std::string>& args, bool suggestions) {
    switch (failure.kind) {
        case MatchFailure::Kind::UnknownArgument: return unknown_argument(failure, suggestions);
        case MatchFailure::Kind::MissingRequired: return missing_required(failure);
        case MatchFailure::Kind::Other: break;
    }
    return unknown_command(failure, args, suggestions);
}

ParseOutcome matched(MatchedLine line, const command::CommandRegistry& registry, const std::vector<spec::ArgSpec>& global_options) {
    ParseOutcome::Matched outcome{.path = std::move(line.path)};
    // Paths of one segment or none go through get_command with a single key, deeper ones through
    // find_command with the list. The segments are primary names even if an alias was typed, since
    // the matcher records the subcommand's own name.
    const command::CommandEntry* entry = outcome.path.size() <= 1
                                    ? registry.get_command(outcome.path.empty() ? "" : outcome.path.front())
                                    : registry.find_command(outcome.path);
    // The built-in version subcommand has no registry entry, in which case command_args stays as
    // constructed.
    if (entry) {
        auto values = matches_to_args(entry->spec->args, line.innermost);
        if (auto* error = std::get_if<command::FrameworkError>(&values)) return {ParseOutcome::Failed{std::move(*error)}};
        outcome.command_args = std::get<spec::ValidatedArgs>(std::move(values));
    }
    // The matcher merged the global occurrences into innermost, so the same record serves both
    // conversions.
    if (!global_options.empty()) {
        // A global value that does not read as its type is dropped with all the others.
        auto globals = matches_to_args(global_options, line.innermost);
        if (auto* values = std::get_if<spec::ValidatedArgs>(&globals)) outcome.global_args = std::move(*values);
    }
    return {std::move(outcome)};
}

}  // namespace

ParseOutcome parse_command_line(const ParserDefinition& definition, const command::CommandRegistry& registry,
                                const std::vector<std::string>& args, const std::vector<spec::ArgSpec>& global_options,
                                bool suggestions) {
    MatchResult result = match_command_line(definition, args);
    if (auto* help = std::get_if<HelpRequest>(&result)) return {std::move(*help)};
    if (std::holds_alternative<VersionRequest>(result)) {
        std::string text = definition.version_text;
        if (!text.ends_with('\n')) text += '\n';
        return {ParseOutcome::Version{std::move(text)}};
    }
    if (auto* failure = std::get_if<MatchFailure>(&result))
        return {ParseOutcome::Failed{to_framework_error(*failure, args, suggestions)}};
    return matched(std::get<MatchedLine>(std::move(result)), registry, global_options);
}

}  // namespace plumewise::framework::parser
