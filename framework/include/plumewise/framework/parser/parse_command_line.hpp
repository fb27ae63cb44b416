#pragma once

#include <string>
#include <variant>
#include <vector>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/parser/command_line_matcher.hpp"
#include "plumewise/framework/parser/parser_definition.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::parser {

/// What parsing one command line yields.
struct ParseOutcome {
    /// Help was asked for, or a level that needs a subcommand got no further word; help renders
    /// the text of the command it names.
    using Help = HelpRequest;
    /// The version was asked for; the text ends with a line break.
    struct Version {
        std::string text;
    };
    struct Failed {
        command::FrameworkError error;
    };
    struct Matched {
        std::vector<std::string> path;  ///< command path segments
        spec::ValidatedArgs command_args;     ///< empty when no command is registered at the path
        spec::ValidatedArgs global_args;
    };

    std::variant<Help, Version, Failed, Matched> value;
};

/// Parses `args` (program name first) with the application's grammar. `suggestions` turns the
/// "Did you mean" hints on.
ParseOutcome parse_command_line(const ParserDefinition& definition, const command::CommandRegistry& registry,
                                const std::vector<std::string>& args, const std::vector<spec::ArgSpec>& global_options,
                                bool suggestions);

}  // namespace plumewise::framework::parser
