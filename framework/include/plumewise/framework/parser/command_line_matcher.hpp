#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/framework/parser/parser_definition.hpp"

namespace plumewise::framework::parser {

/// What the command line gave for one argument.
struct ArgOccurrence {
    std::vector<std::string> values;  ///< raw texts in command-line order
    std::uint32_t times = 0;          ///< how often it was given
};

/// The arguments given at one command level, by parser id; defaults are never filled in.
struct LevelMatch {
    std::map<std::string, ArgOccurrence, std::less<>> given;

    const ArgOccurrence* find(std::string_view id) const {
        auto found = given.find(id);
        return found == given.end() ? nullptr : &found->second;
    }
};

/// A command line that matched the grammar.
struct MatchedLine {
    std::vector<std::string> path;  ///< the subcommands' own names (not aliases), outermost first
    LevelMatch innermost;           ///< the innermost level's arguments and the globals given anywhere
};

/// Help was asked for, or a level that needs a subcommand got no further word.
struct HelpRequest {
    std::vector<const ParserCommand*> chain;  ///< root first, the command to describe last
    bool long_help = false;
};

struct VersionRequest {};

/// The command line did not match.
struct MatchFailure {
    enum class Kind { UnknownArgument, MissingRequired, Other };
    Kind kind = Kind::Other;
    std::string argument;                             ///< the unknown argument
    std::vector<std::string> missing;                 ///< renderings of the missing arguments
    std::optional<std::string> suggested_argument;    ///< with its leading "--"
    std::optional<std::string> suggested_subcommand;
    /// The option left without its value when `argument` followed it ("--arg" for "--arg -y").
    std::optional<std::string> value_of;
    /// The option of one value that was given a second time ("--case").
    std::optional<std::string> given_twice;
};

using MatchResult = std::variant<MatchedLine, HelpRequest, VersionRequest, MatchFailure>;

/// Matches `args` (program name first) against the grammar.
MatchResult match_command_line(const ParserDefinition& definition, const std::vector<std::string>& args);

/// How a missing argument is named in the E003 message: "<source>", "--limit <limit>", "--force".
std::string render_argument(const ParserArg& arg);

}  // namespace plumewise::framework::parser
