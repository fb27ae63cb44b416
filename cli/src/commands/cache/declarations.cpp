/*
 * Declares the cache info and cache clean commands and registers them with the application
 * builder. Each declaration joins a command path, its help and options, and a body made from an
 * options reader and the command function that takes the record.
 */
#include "commands/cache/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::cache {

namespace {

using namespace declaration;
using framework::command::CommandPath;

// The format is a free text option, not a fixed choice, because its reader accepts any letter case
// and treats unknown words as absent.
registration::CommandDeclaration cache_info() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"cache", "info"}),
        .spec = command_spec("Show the skill content cache location, entry counts, and disk usage", "cache info [OPTIONS]",
                             "cache", 10, {"plumewise cache info", "plumewise cache info --json"},
                             {text_option("format", "Output format: table or json (default: table)"),
                              flag("json", "Shorthand for --format json")}),
        .make_body = bind_body(read_cache_info_options, cache_info_command)};
}

// The choices have to agree with the folder names that kinds_to_clean compares against; a word
// listed here but unknown there would pass parsing and then fail in the body.
registration::CommandDeclaration cache_clean() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"cache", "clean"}),
        .spec = command_spec("Remove cached skill content and print bytes reclaimed",
                             "cache clean [--source <git|registry|local|zip>]", "cache", 20,
                             {"plumewise cache clean", "plumewise cache clean --source git"},
                             {choice_option("source", {"git", "registry", "local", "zip"},
                                            "Limit cleaning to one source kind: git, registry, local, or zip (default: all)"),
                              flag("json", "Print the result as JSON")}),
        .make_body = bind_body(read_cache_clean_options, cache_clean_command)};
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder, {cache_info(), cache_clean()}, context);
}

}  // namespace plumewise::cli::cache
