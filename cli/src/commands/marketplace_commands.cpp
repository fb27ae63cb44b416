/*
 * Declares `marketplace create`, reads its arguments and registers it.
 * declare_marketplace_commands binds the reader and the body into one declaration, so at run time
 * the validated arguments go through read_marketplace_create_options before the body receives the
 * record. The spec and the reader share argument names as plain strings, and nothing at compile
 * time ties the two together.
 */
#include "plumewise/cli/commands/marketplace_commands.hpp"

#include "plumewise/cli/commands/unavailable_body.hpp"
#include "commands/declaration_parts.hpp"

namespace plumewise::cli {

namespace {

using namespace declaration;

using framework::CommandSpec;

// An entry that sets no kind or value type, such as `output`, relies on the defaults of ArgSpec.
// Name and owner name are marked as required in their help text only, so the spec alone does not
// stop a run without them.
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
                         .kind = framework::ArgKind::Positional,
                         .default_value = framework::ArgValue::string("."),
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

// Keeps the difference between an option left out and one given: the texts and the output path
// stay optional. Only two fields always have a value, the path and the check flag.
MarketplaceCreateOptions read_marketplace_create_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    // The fallback repeats the default of `path` in create_spec, so the record holds a usable path
    // even if the argument carries no value. Change both together, or the help will name another
    // directory than the one used.
    return MarketplaceCreateOptions{.path = arg_path(args, "path").value_or("."),
                                    .output = arg_path(args, "output"),
                                    .name = arg_text(args, "name"),
                                    .owner_name = arg_text(args, "owner-name"),
                                    .owner_email = arg_text(args, "owner-email"),
                                    .description = arg_text(args, "description"),
                                    .repo_version = arg_text(args, "repo-version"),
                                    .check = arg_flag(args, "check")};
}

// Stand-in until the package commands build marketplaces.
void marketplace_create_command(const MarketplaceCreateOptions&) { unavailable_body("marketplace create")(); }

// make_body receives the result of bind_body and not a call of the body, so declaring the command
// does not run it. The record that the reader returns has to be the type the body accepts.
void declare_marketplace_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context) {
    register_commands(builder,
                      {CommandDeclaration{.path = framework::CommandPath::of({"marketplace", "create"}),
                                          .spec = create_spec(),
                                          .make_body = bind_body(read_marketplace_create_options,
                                                                 marketplace_create_command)}},
                      context);
}

}  // namespace plumewise::cli
