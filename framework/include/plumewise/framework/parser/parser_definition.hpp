#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework::parser {

/// How a parser argument takes its values.
enum class ValueMode {
    Single,    ///< one value: an option's, or one positional word
    Append,    ///< an option's value per occurrence; a positional's every remaining word
    Switch,    ///< a flag that is on or off
    Count,     ///< a flag counted per occurrence
    Trailing,  ///< a positional that takes every remaining word, option-like words included
};

/// One argument as the command-line parser sees it; every value reaches validation as text.
struct ParserArg {
    std::string id;
    std::string help;
    std::optional<char> short_letter;
    std::optional<std::string> long_name;  ///< none for positionals
    std::optional<std::string> shown_default;
    bool required = false;
    bool global = false;  ///< accepted at every level
    bool positional = false;
    ValueMode mode = ValueMode::Single;
    std::optional<std::string> value_name;  ///< how help names the value; falls back to `id`

    bool takes_value() const { return mode != ValueMode::Switch && mode != ValueMode::Count; }
    const std::string& shown_value() const { return value_name ? *value_name : id; }
};

/// One command of the parser tree: the root, a group or a leaf.
struct ParserCommand {
    std::string name;
    std::string about;
    std::optional<std::string> long_about;
    std::optional<std::string> after_help;
    std::vector<std::string> visible_aliases;
    std::vector<std::string> hidden_aliases;
    std::optional<std::size_t> display_order;
    std::vector<ParserArg> args;
    std::vector<ParserCommand> subcommands;  ///< in display order
    bool subcommand_required = false;
    bool help_when_empty = false;     ///< help when no further word follows the command
    bool version_everywhere = false;  ///< --version and -V at every level (set on the root)

    /// The subcommand named `word` by its name or one of its aliases, or null.
    const ParserCommand* find_subcommand(std::string_view word) const;
};

/// The application's command-line grammar, built once and only read afterwards.
struct ParserDefinition {
    ParserCommand root;
    std::string version_text;          ///< what --version prints
    std::optional<std::string> usage;  ///< replaces the root's generated usage line
};

/// What the application shows at the top of its grammar: the about block's name and summary
/// when it has one, else the application name; the version text of the application.
struct ParserHeader {
    std::string name;
    std::string version_text;
    std::optional<std::string> about;
    std::optional<std::string> usage;
};

/// Derives the grammar from the registry and the global options. Two arguments of one command
/// with the same long name or short letter are a programming error (std::logic_error).
ParserDefinition build_parser(ParserHeader header, const command::CommandRegistry& registry,
                              const std::vector<spec::ArgSpec>& global_options);

/// The parser's view of one declared argument.
ParserArg build_parser_arg(const spec::ArgSpec& spec);

}  // namespace plumewise::framework::parser
