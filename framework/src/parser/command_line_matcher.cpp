// The command-line grammar. The parser is our own, so its rules are written down here:
// - Long options: "--name value" or "--name=value". Short options: "-s value", "-svalue" or
//   "-s=value". Short flags may be clustered ("-fv"); an option letter ends the cluster and takes
//   the rest of it as its value.
// - A word that begins with "-" (other than "-" alone) is never an option's value, nor a
//   positional before "--": "--limit -5" is a missing value, "--limit=-5" works. A missing value
//   followed by a word that is no option of the command is reported as that unknown argument,
//   with the hint to join it to its option.
// - "--" ends the options: every later word is a positional.
// - Global options are accepted before and after the command words, at every level.
// - "--help" and "-h" at every level, and the word "help" at a group level (optionally followed
//   by subcommand names), ask for help; "--version" and "-V" ask for the version at every level.
//   Whatever comes first on the line decides: an error before them wins, words after them are
//   not read.
// - "Other" failures: an unknown or missing subcommand, an option given twice (unless it is
//   repeated), an option without its value, a value given to a flag. "Unknown argument": an
//   unknown option, or a word beyond the command's positionals. Required arguments are checked
//   once the whole line is read.
// - A group (or the program) followed by no word at all shows its help.
// - A trailing positional (that of the `version` subcommand) takes every remaining word unread.
#include "plumewise/framework/parser/command_line_matcher.hpp"

#include "parser/similarity.hpp"

namespace plumewise::framework::parser {

namespace {

bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

/// "--name", or "-n" for an option with a letter alone.
std::string option_name(const ParserArg& arg) {
    return arg.long_name ? "--" + *arg.long_name : "-" + std::string(1, *arg.short_letter);
}

class Matcher {
public:
    Matcher(const ParserDefinition& definition, const std::vector<std::string>& args)
        : definition_(definition), args_(args), chain_{&definition.root} {}

    MatchResult run() {
        while (pos_ < args_.size()) {
            const std::string& token = args_[pos_++];
            ++level_words_;
            if (const ParserArg* positional = next_positional(); positional && positional->mode == ValueMode::Trailing) {
                take_rest(*positional);
                break;
            }
            Step step;
            if (options_ended_ || !looks_like_option(token))
                step = word(token);
            else if (token == "--")
                options_ended_ = true;
            else if (token.starts_with("--"))
                step = long_option(std::string_view(token).substr(2));
            else
                step = short_cluster(std::string_view(token).substr(1));
            if (step) return std::move(*step);
        }
        return finish();
    }

private:
    using Step = std::optional<MatchResult>;  // a result ends the match

    const ParserCommand& root() const { return definition_.root; }
    const ParserCommand& current() const { return *chain_.back(); }
    HelpRequest help(bool long_help) const { return HelpRequest{chain_, long_help}; }
    static MatchFailure other() { return MatchFailure{.kind = MatchFailure::Kind::Other}; }

    Step word(const std::string& token) {
        const ParserCommand& command = current();
        if (!command.subcommands.empty() && !options_ended_) {
            if (const ParserCommand* sub = command.find_subcommand(token)) {
                descend(*sub);
                return std::nullopt;
            }
            if (token == "help") return help_subcommand();
            return unknown_subcommand(command, token);
        }
        if (const ParserArg* positional = next_positional()) {
            ArgOccurrence& occurrence = occurrence_of(*positional);
            occurrence.values.push_back(token);
            ++occurrence.times;
            if (positional->mode == ValueMode::Single) ++positionals_filled_;
            return std::nullopt;
        }
        return MatchFailure{.kind = MatchFailure::Kind::UnknownArgument, .argument = token};
    }

    Step long_option(std::string_view body) {
        const auto equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> inline_value;
        if (equals != std::string_view::npos) inline_value = body.substr(equals + 1);

        if (name == "help") return inline_value ? Step(other()) : Step(help(true));
        if (name == "version" && root().version_everywhere) return inline_value ? Step(other()) : Step(VersionRequest{});
        if (const ParserArg* arg = find_arg([&](const ParserArg& a) { return a.long_name == name; }))
            return take(*arg, inline_value);

        MatchFailure failure{.kind = MatchFailure::Kind::UnknownArgument, .argument = "--" + std::string(name)};
        if (auto suggestion = closest_name(name, long_names())) failure.suggested_argument = "--" + *suggestion;
        return failure;
    }

    Step short_cluster(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const char letter = letters[i];
            if (letter == 'h') return help(false);
            if (letter == 'V' && root().version_everywhere) return VersionRequest{};
            const ParserArg* arg = find_arg([&](const ParserArg& a) { return a.short_letter == letter; });
            if (!arg)
                return MatchFailure{.kind = MatchFailure::Kind::UnknownArgument, .argument = "-" + std::string(1, letter)};
            if (!arg->takes_value()) {
                if (Step step = take(*arg, std::nullopt)) return step;
                continue;
            }
            std::optional<std::string_view> inline_value;
            if (i + 1 < letters.size()) {
                std::string_view rest = letters.substr(i + 1);
                if (rest.front() == '=') rest.remove_prefix(1);
                inline_value = rest;
            }
            return take(*arg, inline_value);
        }
        return std::nullopt;
    }

    // Records one occurrence of `arg`, reading its value from the line when it takes one.
    Step take(const ParserArg& arg, std::optional<std::string_view> inline_value) {
        ArgOccurrence& occurrence = occurrence_of(arg);
        switch (arg.mode) {
            case ValueMode::Switch:
                if (inline_value || occurrence.times > 0) return other();
                occurrence.times = 1;
                return std::nullopt;
            case ValueMode::Count:
                if (inline_value) return other();
                ++occurrence.times;
                return std::nullopt;
            case ValueMode::Single:
                if (occurrence.times > 0) return MatchFailure{.kind = MatchFailure::Kind::Other, .given_twice = option_name(arg)};
                break;
            case ValueMode::Append:
            case ValueMode::Trailing:
                break;
        }
        if (inline_value)
            occurrence.values.emplace_back(*inline_value);
        else if (pos_ < args_.size() && !looks_like_option(args_[pos_]))
            occurrence.values.push_back(args_[pos_++]);
        else
            return missing_value(arg);
        ++occurrence.times;
        return std::nullopt;
    }

    // "--arg -y": a following word that is no option here was most likely meant as the value.
    Step missing_value(const ParserArg& arg) const {
        if (pos_ >= args_.size() || is_known_option(args_[pos_])) return other();
        return MatchFailure{.kind = MatchFailure::Kind::UnknownArgument, .argument = args_[pos_], .value_of = option_name(arg)};
    }

    bool is_known_option(std::string_view word) const {
        if (word == "--") return true;
        if (word.starts_with("--")) {
            const std::string_view name = word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos
                                                                                                 : word.find('=') - 2);
            return name == "help" || name == "version" ||
                   find_arg([&](const ParserArg& a) { return a.long_name == name; }) != nullptr;
        }
        const char letter = word[1];
        return letter == 'h' || letter == 'V' || find_arg([&](const ParserArg& a) { return a.short_letter == letter; });
    }

    // "help" at a group level: the help of the group or of the subcommands named after it.
    Step help_subcommand() {
        std::vector<const ParserCommand*> chain = chain_;
        while (pos_ < args_.size()) {
            const std::string& name = args_[pos_++];
            const ParserCommand* sub = chain.back()->find_subcommand(name);
            if (!sub) return unknown_subcommand(*chain.back(), name);
            chain.push_back(sub);
        }
        return HelpRequest{std::move(chain), true};
    }

    void take_rest(const ParserArg& trailing) {
        ArgOccurrence& occurrence = occurrence_of(trailing);
        occurrence.values.insert(occurrence.values.end(), args_.begin() + static_cast<std::ptrdiff_t>(pos_ - 1),
                                 args_.end());
        occurrence.times += static_cast<std::uint32_t>(args_.size() - (pos_ - 1));
        pos_ = args_.size();
    }

    MatchResult finish() {
        const ParserCommand& command = current();
        if (command.subcommand_required) {
            if (level_words_ == 0 && command.help_when_empty) return help(false);
            return other();
        }
        std::vector<std::string> missing;
        auto collect_missing = [&](const std::vector<ParserArg>& args, const LevelMatch& given) {
            for (const ParserArg& arg : args)
                if (arg.required && !given.find(arg.id)) missing.push_back(render_argument(arg));
        };
        collect_missing(command.args, level_);
        collect_missing(root().args, globals_);
        if (!missing.empty()) return MatchFailure{.kind = MatchFailure::Kind::MissingRequired, .missing = std::move(missing)};

        MatchedLine line{.path = std::move(path_), .innermost = std::move(level_)};
        line.innermost.given.merge(globals_.given);
        return line;
    }

    void descend(const ParserCommand& sub) {
        chain_.push_back(&sub);
        path_.push_back(sub.name);
        level_ = {};
        level_words_ = 0;
        positionals_filled_ = 0;
    }

    MatchFailure unknown_subcommand(const ParserCommand& command, std::string_view name) const {
        std::vector<std::string> names;
        bool has_help = false;
        for (const ParserCommand& sub : command.subcommands) {
            names.push_back(sub.name);
            names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
            has_help = has_help || sub.name == "help";
        }
        if (!has_help) names.push_back("help");
        return MatchFailure{.kind = MatchFailure::Kind::Other, .suggested_subcommand = closest_name(name, names)};
    }

    const ParserArg* next_positional() const {
        std::size_t index = 0;
        for (const ParserArg& arg : current().args) {
            if (!arg.positional) continue;
            if (index++ == positionals_filled_) return &arg;
        }
        return nullptr;
    }

    // The options and flags accepted here: the current command's own, then the globals.
    std::vector<const ParserArg*> named_args() const {
        std::vector<const ParserArg*> named;
        for (const ParserArg& arg : current().args)
            if (!arg.positional) named.push_back(&arg);
        if (&current() != &root())
            for (const ParserArg& arg : root().args)
                if (arg.global) named.push_back(&arg);
        return named;
    }

    template <typename Predicate>
    const ParserArg* find_arg(Predicate matches) const {
        for (const ParserArg* arg : named_args())
            if (matches(*arg)) return arg;
        return nullptr;
    }

    std::vector<std::string> long_names() const {
        std::vector<std::string> names;
        for (const ParserArg* arg : named_args()) names.push_back(*arg->long_name);
        return names;
    }

    ArgOccurrence& occurrence_of(const ParserArg& arg) { return (arg.global ? globals_ : level_).given[arg.id]; }

    const ParserDefinition& definition_;
    const std::vector<std::string>& args_;
    std::size_t pos_ = 1;
    std::vector<const ParserCommand*> chain_;
    std::vector<std::string> path_;
    LevelMatch level_;
    LevelMatch globals_;
    std::size_t level_words_ = 0;
    std::size_t positionals_filled_ = 0;
    bool options_ended_ = false;
};

}  // namespace

MatchResult match_command_line(const ParserDefinition& definition, const std::vector<std::string>& args) {
    return Matcher(definition, args).run();
}

std::string render_argument(const ParserArg& arg) {
    if (arg.positional) return "<" + arg.id + ">" + (arg.mode == ValueMode::Single ? "" : "...");
    if (!arg.takes_value()) return "--" + *arg.long_name;
    return "--" + *arg.long_name + " <" + arg.shown_value() + ">";
}

}  // namespace plumewise::framework::parser
