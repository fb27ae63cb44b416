/*
 * Decides whether the server's start-up output is silent or JSON, from environment variables and
 * from flags given before or after the command name.
 */
#include "plumewise/framework/mcp/mcp_output_mode.hpp"

#include <cstdlib>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::mcp {

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    // A value that is not valid UTF-8 is treated as if the variable were not set.
    if (value == nullptr || !foundation::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

McpOutputMode mcp_output_mode(const spec::ValidatedArgs& context_args, const spec::ValidatedArgs& command_args,
                              const EnvironmentLookup& environment) {
    McpOutputMode mode;
    // Being set is enough: QUIET=0 silences the output as well.
    mode.quiet = environment("QUIET").has_value() || context_args.get_flag("quiet") || command_args.get_flag("quiet");
    const std::optional<std::string> format = environment("OUTPUT_FORMAT");
    // Case and outer white space don't matter, so " JSON " counts. Any one source can switch JSON
    // on, and none can switch it off again.
    mode.json = (format && foundation::text::to_lower_unicode(foundation::text::trim_unicode_white_space(*format)) == "json") ||
                context_args.get_flag("json") || command_args.get_flag("json") ||
                context_args.format_is_json("output") || context_args.format_is_json("format");
    return mode;
}

}  // namespace plumewise::framework::mcp
