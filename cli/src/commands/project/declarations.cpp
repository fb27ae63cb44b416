/*
 * Declares `project init`, `project install` and `project repin` and registers them with the
 * application. Each declaration joins a path and its help and options to a body that `bind_body`
 * makes from two functions: a reader that turns the command input into an options record, and the
 * command that takes this record. The specs list options one by one and do not express conflicts
 * between them; for install, `check_options` refuses those later.
 */
#include "commands/project/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::project {

namespace {

using namespace declaration;
using framework::command::CommandPath;

// The options record also has a `skills_dir_override`, which is not among the options listed here.
// `uses_service` is left at its default, as in `project_repin`.
registration::CommandDeclaration project_init() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"project", "init"}),
        .spec = command_spec("Initialize skill-project.toml in current skill directory", "project init [OPTIONS]",
                             "project", 10,
                             {"plumewise project init", "plumewise project init --yes --description \"My skill\""},
                             {flag("yes", "Skip interactive prompts and use defaults"),
                              flag("force", "Force reinitialization even if skill-project.toml exists"),
                              text_option("set-version", "Set version directly"),
                              text_option("description", "Set skill description"),
                              text_option("author", "Set skill author"),
                              text_option("download-url", "Set download URL")}),
        .make_body = bind_body(read_project_init_options, project_init_command)};
}

// `--without` and `--only` are repeatable, so `--without dev --without docs` names two groups. The
// parser accepts them together, as it does `--reindex` with `--no-reindex`; the body is what
// refuses such pairs. Of the three declarations this is the one that sets `uses_service`, and its
// body asks the context for the service.
registration::CommandDeclaration project_install() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"project", "install"}),
        .spec = command_spec(
            "Apply manifest: install skills from skill-project.toml [dependencies]", "project install [OPTIONS]",
            "packages", 20,
            {"plumewise project install", "plumewise project install --lock", "plumewise project install --without dev"},
            {text_option("without", "Exclude skills from these groups (like poetry --without dev)", Cardinality::Repeated),
             text_option("only", "Only install skills from these groups", Cardinality::Repeated),
             flag("lock", "Install from skills.lock (exact versions) instead of resolving from skill-project.toml"),
             // No limits: the body refuses a depth outside 1 to 4294967295 with its own message.
             integer_option("depth", "Maximum transitive dependency depth (overrides config file setting)"),
             flag("offline", "Use verified cached and local inputs without network access"),
             flag("dry-run", "Validate and show the install plan without changing state"),
             flag("json", "Output one machine-readable JSON result"),
             flag("reindex", "Trigger reindex after install (overrides config)"),
             flag("no-reindex", "Skip reindex after install")}),
        .uses_service = true,
        .make_body = bind_body(read_project_install_options, project_install_command)};
}

// In the last example `--global` stands before the command path, because it is not one of this
// command's own options.
registration::CommandDeclaration project_repin() {
    return registration::CommandDeclaration{
        .path = CommandPath::of({"project", "repin"}),
        .spec = command_spec("Rewrite legacy content digests from the installed content", "project repin [OPTIONS]",
                             "packages", 25,
                             {"plumewise project repin", "plumewise project repin --check",
                              "plumewise --global project repin"},
                             {flag("check", "Change nothing; exit non-zero when any legacy digest remains"),
                              flag("json", "Output one machine-readable JSON result")}),
        .make_body = bind_body(read_project_repin_options, project_repin_command)};
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // The same context is given for all three commands.
    register_commands(builder, {project_init(), project_install(), project_repin()}, context);
}

}  // namespace plumewise::cli::project
