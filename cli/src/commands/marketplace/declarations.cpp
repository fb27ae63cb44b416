/*
 * Declares `marketplace create` and ties its spec to the code that runs it. declare_commands
 * registers one declaration whose body is bound from read_marketplace_create_options, which reads
 * the validated arguments, and marketplace_create_command, which acts on them. The argument names
 * in the spec are the same strings the reader looks up, so a rename has to be made in both places.
 */
#include "commands/marketplace/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::marketplace {

namespace {

using namespace declaration;

using framework::spec::CommandSpec;

// Only `path` gets a default value here. The default named in the help of `output` is text alone:
// without the option the reader yields an empty optional, and the choice of file is left to the
// code behind the body.
CommandSpec create_spec() {
    return CommandSpec{
        .summary = "Create skill marketplace artifacts",
        .syntax = "marketplace create <PATH> [OPTIONS]",
        .examples = {"plumewise marketplace create . --name my-skills",
                     "plumewise marketplace create ./skills --name my-skills --owner-name \"Team\" --output "
                     ".claude-plugin/marketplace.json",
                     "plumewise marketplace create . --name my-skills --owner-name \"Team\" --check"},
        .category = "publishing",
        .args = {ArgSpec{.name = "path",
                         .kind = framework::spec::ArgKind::Positional,
                         .default_value = framework::spec::ArgValue::string("."),
                         .help = "Directory containing skills to scan (default: .)"},
                 ArgSpec{.name = "output",
                         .short_letter = 'o',
                         .help = "Output file path (default: .claude-plugin/marketplace.json)"},
                 // The body refuses a run without a name or an owner name.
                 text_option("name", "Repository name (required)"),
                 text_option("owner-name", "Owner name (required)"),
                 text_option("owner-email", "Owner email (optional)"),
                 text_option("description", "Repository description (optional)"),
                 text_option("repo-version", "Repository version (optional)"),
                 flag("check", "Verify the existing marketplace.json matches the skills on disk, writing nothing")},
    };
}

}  // namespace

// The context is passed on to register_commands as a shared pointer. The path words must stay in
// step with the syntax and examples in create_spec, which spell the command out by hand.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {registration::CommandDeclaration{.path = framework::command::CommandPath::of({"marketplace", "create"}),
                                                        .spec = create_spec(),
                                                        .make_body = bind_body(read_marketplace_create_options,
                                                                               marketplace_create_command)}},
                      context);
}

}  // namespace plumewise::cli::marketplace

