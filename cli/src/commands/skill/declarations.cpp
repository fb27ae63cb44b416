/*
 * Declares the six `skill` subcommands. Each declaration joins a command path, a spec with help
 * texts and arguments, and a body made by bind_body from an options reader and a command function.
 * declare_commands registers them all with one shared context. Arguments in a spec are matched to
 * options only by the reader, so a change to a spec usually needs one there too.
 */
#include "commands/skill/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::skill {

namespace {

using namespace declaration;
using framework::spec::ArgValue;
using framework::command::CommandPath;

// Shared by add, remove and update, whose --json emits a lifecycle result. The --json of list,
// read and search is declared separately because there it is a shorthand for --format json.
ArgSpec lifecycle_json() { return flag("json", "Emit one machine-readable lifecycle result"); }
// Used by add and remove. Update declares its own --dry-run because its help text also has to
// mention the conflict with --check.
ArgSpec managed_dry_run() { return flag("dry-run", "Validate and preview without changing managed state"); }
// Used by add and update, so both describe --offline in the same words.
ArgSpec cached_offline() { return flag("offline", "Use verified local sources and cached artifacts only"); }

// --source-type is a closed choice of four words, with `github` and `git` listed as separate
// values. --branch and --tag are independent options, and giving both is not excluded here;
// apply_ref_flags settles it in favour of the branch. --reindex and --no-reindex are likewise two
// flags, which source_add_request passes on as separate fields.
registration::CommandDeclaration skill_add() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "add"}),
        .spec = command_spec(
            "Add a skill (from local path, zip, git URL, or registry ID)", "skill add <SOURCE> [OPTIONS]",
            "skills-projects", 10,
            {"plumewise skill add pptx", "plumewise skill add ./my-skill --editable",
             "plumewise skill add https://github.com/example/skills.git --branch main"},
            {positional("source", "Source: path to zip file, folder, git URL, or skill ID (e.g., pptx@1.2.3)"),
             choice_option("source-type", {"registry", "github", "git", "local"},
                           "Override source type (registry, github/git, local)"),
             text_option("repository", "Use this configured repository for a skill ID reference"),
             text_option("branch", "Git branch to checkout (only for git URLs)"),
             text_option("tag", "Git tag to checkout (only for git URLs)"),
             flag("force", "Force registration even if skill already exists", 'f'),
             flag("editable", "Install skill in editable mode (for local development)", 'e'),
             text_option("group", "Add skill to a specific group"),
             flag("recursive", "Add all skills found under the directory (only for local folders)", 'r'),
             flag("reindex", "Trigger reindex after adding (overrides config)"),
             flag("no-reindex", "Skip reindex after adding"), cached_offline(), managed_dry_run(), lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_skill_add_options, skill_add_command)};
}

// The positional is repeated, so one run takes several ids, as in `skill remove pptx docx`. The
// usage text spells this out by hand as `<SKILL_ID>...` and has to be kept in step with the
// cardinality.
registration::CommandDeclaration skill_remove() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "remove"}),
        .spec = command_spec("Remove installed skills and their managed ownership", "skill remove <SKILL_ID>... [OPTIONS]",
                             "skills-projects", 20,
                             {"plumewise skill remove pptx", "plumewise skill remove pptx docx --force"},
                             {positional("skill-ids", "Skill IDs to remove", Cardinality::Repeated),
                              flag("force", "Force removal without confirmation", 'f'),
                              flag("reindex", "Trigger reindex after removal (overrides config)"),
                              flag("no-reindex", "Skip reindex after removal"), managed_dry_run(), lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_skill_remove_options, skill_remove_command)};
}

// The exclusions and requirements that the help texts name are the body's to check.
registration::CommandDeclaration skill_update() {
    // The id is optional because leaving it out means updating all skills, so the spec itself
    // cannot demand it for --to-version, --repository or --strategy. --source is declared as an
    // option of its own beside --repository, not as a second spelling of it. --strategy is free
    // text: its four words stand in the help text only, and this spec does not restrict the value
    // to them.
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "update"}),
        .spec = command_spec(
            "Update skills to latest versions", "skill update [SKILL_ID] [OPTIONS]", "skills-projects", 30,
            {"plumewise skill update", "plumewise skill update pptx", "plumewise skill update --check"},
            {positional("skill-id", "Skill ID to update (if not specified, updates all)", Cardinality::Optional),
             flag("check", "Check for updates without installing (cannot be combined with --dry-run)"),
             flag("dry-run", "Validate and preview without changing managed state (cannot be combined with --check)"),
             text_option("to-version", "Update one repository-origin skill to an exact version; requires SKILL_ID"),
             text_option("source", "Deprecated alias of --repository"),
             text_option("repository",
                         "Use this configured repository for one repository-origin skill; requires SKILL_ID"),
             text_option("strategy",
                         "Update strategy for one repository-origin skill: latest, patch, minor, major; requires SKILL_ID"),
             flag("reindex", "Trigger reindex after update (overrides config)"),
             flag("no-reindex", "Skip reindex after update"), cached_offline(), lifecycle_json()}),
        .uses_service = true,
        .make_body = bind_body(read_skill_update_options, skill_update_command)};
}

// --format is a choice over output_format_words(), the same list that `skill read` uses, so both
// accept the same words. The spec sets no default value; `table` is mentioned only in the help
// text. --only and --without are repeated options, so several groups are given as `--only dev
// --only docs`.
registration::CommandDeclaration skill_list() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "list"}),
        .spec = command_spec("List locally installed skills", "skill list [OPTIONS]", "skills-projects", 40,
                             {"plumewise skill list", "plumewise skill list --details --format json"},
                             {choice_option("format", output_format_words(),
                                            "Output format: table, json, grid, xml (default: table)"),
                              flag("json", "Shorthand for --format json"), flag("details", "Show detailed information"),
                              flag("check", "Return nonzero when selected managed state needs reconciliation"),
                              text_option("only", "List and check only roots in these groups", Cardinality::Repeated),
                              text_option("without", "Exclude roots in these groups from the list and check",
                                          Cardinality::Repeated)}),
        .uses_service = true,
        .make_body = bind_body(read_skill_list_options, skill_list_command)};
}

// --format, --json and --locked are meant for --meta mode, but the spec records that only in their
// help texts; nothing in it ties them to --meta. The id may carry a scope, as in `scope/pptx`, and
// is still one positional.
registration::CommandDeclaration skill_read() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "read"}),
        .spec = command_spec("Read full SKILL.md content for a skill", "skill read <SKILL_ID> [OPTIONS]", "discovery", 50,
                             {"plumewise skill read pptx", "plumewise skill read pptx --meta --json"},
                             {positional("skill-id", "Installed skill ID (for example 'pptx' or 'scope/pptx')"),
                              flag("meta", "Show metadata instead of full content"), flag("tree", "Show dependency tree"),
                              choice_option("format", output_format_words(),
                                            "Output format for --meta mode: table, json, grid, xml (default: table)"),
                              flag("json", "Shorthand for --format json in --meta mode"),
                              flag("locked", "Read from skills.lock (--meta mode only)")}),
        .uses_service = true,
        .make_body = bind_body(read_skill_read_options, skill_read_command)};
}

ArgSpec search_limit() {
    // integer_option takes just a name and a help text, so the rest is set on the result. Leaving
    // the option out gives 10, `-l 5` gives 5, and 0 lies below the minimum of 1. No upper bound
    // is set.
    ArgSpec limit = integer_option("limit", "Maximum number of results");
    limit.short_letter = 'l';
    limit.default_value = ArgValue::integer(10);
    limit.min_int = 1;
    return limit;
}

registration::CommandDeclaration skill_search() {
    // Built ahead of the declaration because the short letter has to be set before the spec is
    // moved into the argument list. It is a text option, unlike the choice used by list and read,
    // so the spec does not limit its words. The letter `f` means --format here but --force in add
    // and remove.
    ArgSpec format = text_option("format", "Output format: table, json, grid, xml");
    format.short_letter = 'f';
    // --embedding, --paths and --content depend on --local, and --content on --paths as well;
    // these ties are stated in the help texts and not in the spec. --embedding is text instead of
    // a flag because it has three values: true, false and auto. --local and --remote are separate
    // flags, with remote described as the default.
    return registration::CommandDeclaration{
        .path = CommandPath::of({"skill", "search"}),
        .spec = command_spec(
            "Search skills by query (defaults to remote catalogs)", "skill search <QUERY> [OPTIONS]", "discovery", 60,
            {"plumewise skill search \"pdf generation\" --local",
             "plumewise skill search \"presentation builder\" --remote --limit 5"},
            {positional("query", "Search query string"), flag("local", "Search local/installed skills only"),
             flag("remote", "Search remote skill catalogs (default; use --local for installed skills)"),
             text_option("repository", "Limit remote search to specific repository"), search_limit(), std::move(format),
             flag("json", "Shorthand for --format json"),
             text_option("embedding", "Use embedding search (requires --local): true, false, or auto"),
             flag("paths", "Output resolved file paths instead of search results (--local only)"),
             text_option("content", "Content to include in JSON output: none, preview, full (--local --paths only)")}),
        .uses_service = true,
        .make_body = bind_body(read_skill_search_options, skill_search_command)};
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // A new subcommand has to be added to this list as well as declared above, since only the
    // listed declarations are registered. The shared context goes to the registration along with
    // them.
    register_commands(builder, {skill_add(), skill_remove(), skill_update(), skill_list(), skill_read(), skill_search()},
                      context);
}

}  // namespace plumewise::cli::skill
