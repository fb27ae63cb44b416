/*
 * Describes the six `bundle` commands to the command framework and registers them together. Each
 * builder function returns a declaration that joins a command path, a help and argument spec, and
 * a body made by pairing an option reader with a command function. At run time the parsed
 * arguments thus pass through the reader into an options struct, and that struct goes to the
 * command. Argument names are plain strings shared with the readers, so renaming one here means
 * renaming it there too.
 */
#include "commands/bundle/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::bundle {

namespace {

using namespace declaration;
using framework::command::CommandPath;
using framework::spec::CommandSpec;

// Long help for `bundle build`, joined from adjacent literals into one string; line breaks appear
// only where \n is written, so the first two literals form a single paragraph. The sample shows
// both tables a build draws on: identity from [metadata] and the skills to pack from
// [dependencies].
constexpr const char* kBuildDescription =
    "Build a self-contained ZIP from every skill in [dependencies], plus their installed dependency closure. "
    "Bundle identity comes from [metadata].\n"
    "\n"
    "Add this to skill-project.toml before building:\n"
    "\n"
    "[metadata]\n"
    "id = \"payments-team\"\n"
    "version = \"1.2.0\"\n"
    "\n"
    "[dependencies]\n"
    "code-review = \"1.0.0\"";

// Puts every bundle command in the same "skills-projects" help group, so a builder supplies only
// what differs. Callers number help_order from 10 to 60 in tens, which leaves room to slot a
// command between two others. The syntax text is written by hand and not derived from args, so the
// two must be edited together.
CommandSpec bundle_spec(std::string summary, std::string syntax, std::uint32_t help_order,
                        std::vector<std::string> examples, std::vector<ArgSpec> args) {
    return command_spec(std::move(summary), std::move(syntax), "skills-projects", help_order, std::move(examples),
                        std::move(args));
}

// Shared by the commands that change the project, so that --json reads the same in their help;
// `bundle list` declares its own, where the flag is a shorthand for a format.
ArgSpec lifecycle_json() { return flag("json", "Emit one machine-readable lifecycle result"); }
// Used by update, remove and override; `bundle add` declares the same flag name with help text of
// its own.
ArgSpec managed_dry_run() { return flag("dry-run", "Validate and preview without changing managed state"); }
// Offered only by add and update, the two commands that take an artifact which may be a URL.
ArgSpec local_offline() { return flag("offline", "Use a local artifact without provider or index access"); }

// The one declaration here that leaves uses_service unset: its options struct has no context
// field, and its body works from the project folder and the skills directory alone.
registration::CommandDeclaration bundle_build() {
    CommandSpec spec = bundle_spec(
        "Build a bundle from skill-project.toml metadata and dependencies", "bundle build [--output DIRECTORY]", 10,
        {"plumewise bundle build", "plumewise bundle build --output dist"},
        {text_option("output", "Directory for <bundle-id>-<version>.zip (default: project root)")});
    // bundle_spec takes no long description, so it is filled in afterwards, and it has to happen
    // before spec is moved into the declaration below.
    spec.description = kBuildDescription;
    return registration::CommandDeclaration{.path = CommandPath::of({"bundle", "build"}),
                                            .spec = std::move(spec),
                                            .make_body = bind_body(read_bundle_build_options, bundle_build_command)};
}

// The artifact is one positional argument for both a local ZIP and an HTTPS URL; telling them
// apart is left to the code behind the command. The same goes for --reindex with --no-reindex:
// they are declared as two independent flags, so the spec itself does not exclude giving both.
registration::CommandDeclaration bundle_add() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"bundle", "add"}),
        .spec = bundle_spec("Add and install a bundle artifact", "bundle add <ARTIFACT> [OPTIONS]", 20,
                            {"plumewise bundle add ./team.plumewise.zip",
                             "plumewise bundle add https://example.com/bundles/team.plumewise.zip --dry-run"},
                            {positional("artifact", "Local bundle ZIP or HTTPS artifact URL"),
                             flag("reindex", "Trigger reindex after adding the bundle"),
                             flag("no-reindex", "Skip reindex after adding the bundle"), local_offline(),
                             flag("dry-run", "Validate and preview without changing project state"),
                             lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_bundle_add_options, bundle_add_command)};
}

// Both --format and --json can be given; the reader keeps them as separate values and the command
// body resolves them into one format. The accepted words come from output_format_words(), while
// the help text spells them out by hand, so a new format needs an edit here as well.
registration::CommandDeclaration bundle_list() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"bundle", "list"}),
        .spec = bundle_spec("List installed bundles", "bundle list [OPTIONS]", 30,
                            {"plumewise bundle list", "plumewise bundle list --json"},
                            {choice_option("format", output_format_words(),
                                           "Output format: table, json, grid, xml (default: table)"),
                             flag("json", "Shorthand for --format json")}),
        .uses_service = true,
        .make_body = bind_body(read_bundle_list_options, bundle_list_command)};
}

// Here --from is marked Required, because a replacement release cannot be worked out from the
// bundle id alone; in `bundle override` the same option name is optional. --check and --dry-run
// are separate flags whose combination is judged in the body.
registration::CommandDeclaration bundle_update() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"bundle", "update"}),
        .spec = bundle_spec("Replace an installed bundle release", "bundle update <BUNDLE_ID> --from <ARTIFACT> [OPTIONS]",
                            40,
                            {"plumewise bundle update payments-team --from ./payments-team-2.0.0.zip",
                             "plumewise bundle update payments-team --from ./payments-team-2.0.0.zip --dry-run"},
                            {positional("bundle-id", "Installed bundle identity to update"),
                             text_option("from", "Replacement bundle ZIP artifact or HTTPS URL", Cardinality::Required),
                             flag("check", "Check for changes without applying them"), managed_dry_run(),
                             lifecycle_json(), flag("reindex", "Trigger reindex after update"),
                             flag("no-reindex", "Skip reindex after update"), local_offline()}),
        .uses_service = true,
        .make_body = bind_body(read_bundle_update_options, bundle_update_command)};
}

// --force has the short form -f and matters beyond skipping the question: the body refuses a
// removal in JSON or machine output without it, unless --dry-run is given. There is no --offline,
// as removal takes no artifact.
registration::CommandDeclaration bundle_remove() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"bundle", "remove"}),
        .spec = bundle_spec("Remove an installed bundle and its ownership", "bundle remove <BUNDLE_ID> [OPTIONS]", 50,
                            {"plumewise bundle remove payments-team",
                             "plumewise bundle remove payments-team --dry-run --json"},
                            {positional("bundle-id", "Installed bundle identity to remove"),
                             flag("force", "Remove without confirmation", 'f'),
                             flag("reindex", "Trigger reindex after removal"),
                             flag("no-reindex", "Skip reindex after removal"), managed_dry_run(), lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_bundle_remove_options, bundle_remove_command)};
}

// The syntax line shows --from and --reset as alternatives, yet both are declared optional;
// override_bundle_member enforces that exactly one is present. The empty braces after the order
// number 60 are the examples list, so this command shows none.
registration::CommandDeclaration bundle_override() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"bundle", "override"}),
        .spec = bundle_spec("Declare a permitted personal bundle-member override",
                            "bundle override <SKILL_ID> (--from DIRECTORY | --reset)", 60, {},
                            {positional("skill-id", "Bundle member to override"),
                             text_option("from", "Directory containing the personal SKILL.md"),
                             flag("reset", "Restore the packaged member and clear its personal override"),
                             flag("reindex", "Trigger reindex after changing the override"),
                             flag("no-reindex", "Skip reindex after changing the override"), managed_dry_run(),
                             lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_bundle_override_options, bundle_override_command)};
}

}  // namespace

// A new command needs its builder added to this list, or it is never registered. The context is
// passed once for the whole group.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {bundle_build(), bundle_add(), bundle_list(), bundle_update(), bundle_remove(), bundle_override()},
                      context);
}

}  // namespace plumewise::cli::bundle
