/*
 * Describes the `repo` commands and registers them with the application. Each small function
 * returns one declaration through repo_command, which joins a command path, the help data, the
 * accepted arguments and a body made from a reader and a command function. declare_commands
 * collects these declarations and hands them over with the context, so a new command needs both
 * its own function and an entry in that list. No command runs here; the bodies are only bound.
 */
#include "commands/repo/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::repo {

namespace {

using namespace declaration;
using framework::command::CommandPath;

// Shared by list, info and skills so that their help stays alike. The default named here is only
// text: the options are declared without passing a default value.
constexpr const char* kFormatHelp = "Output format: table, json, grid, xml (default: table)";

// Every repo command is declared under the category repositories.
template <typename Options>
registration::CommandDeclaration repo_command(const char* word, std::string summary, std::string syntax, std::uint32_t help_order,
                                              std::vector<std::string> examples, std::vector<ArgSpec> args,
                                              Options (*read)(const common::CommandInput&), void (*body)(const Options&)) {
    // Reader and body must agree on one Options type, since the compiler deduces it from both; a
    // mismatched pair does not compile. The path has two parts, so `list` becomes {"repo",
    // "list"}. The syntax text is written by hand and not derived from args, so the two must be
    // changed together.
    return registration::CommandDeclaration{.path = CommandPath::of({"repo", word}),
                                            .spec = command_spec(std::move(summary), std::move(syntax), "repositories", help_order,
                                                                 std::move(examples), std::move(args)),
                                            .make_body = bind_body(read, body)};
}

// The help order need not follow the registration order: list has 20 and is registered first,
// while add has 10 and comes second.
registration::CommandDeclaration repo_list() {
    return repo_command("list", "List all configured repositories", "repo list [OPTIONS]", 20,
                        {"plumewise repo list", "plumewise repo list --json"},
                        {text_option("format", kFormatHelp), flag("json", "Output in JSON format")},
                        read_repo_list_options, repo_list_command);
}

// Of the options, only repo-type is marked Required; which auth options fit together is checked
// later by repo_add_command. Branch and tag are declared as conflicting here already.
// credential-arg is Repeated because each argument of the program is given separately. The two
// options that are no longer supported must stay declared for the command to recognise them and
// answer with advice on what to use instead.
registration::CommandDeclaration repo_add() {
    return repo_command(
        "add", "Add a new repository", "repo add <NAME> <URL-OR-PATH> [OPTIONS]", 10,
        {"plumewise repo add my-repo https://git.example.com/team/skills.git --repo-type git-marketplace",
         "plumewise repo add local-skills ./skills --repo-type local",
         "plumewise repo add private https://registry.example.com/index --repo-type http-registry "
         "--auth-type bearer --auth-env REGISTRY_TOKEN",
         "plumewise repo add private https://registry.example.com/index --repo-type http-registry --user "
         "--auth-type command --credential-command my-login --credential-arg token"},
        {positional("name", "Repository name"),
         positional("url-or-path", "URL for git-marketplace or http-registry, or path for local"),
         text_option("repo-type", "Repository type: git-marketplace, http-registry, zip-url, or local",
                     Cardinality::Required),
         u32_option("priority", "Priority (lower number = higher priority, default: 0)"),
         conflicting_with(text_option("branch", "Branch for git-marketplace"), {"tag"}),
         text_option("tag", "Tag for git-marketplace"),
         text_option("auth-type", "Authentication type for http-registry: pat, bearer, or command"),
         text_option("auth-env", "Environment variable holding the token (pat and bearer)"),
         text_option("credential-command", "Program that prints a token (--auth-type command; needs --user)"),
         text_option("credential-arg",
                     "Argument for the credential command; repeat for each one (write --credential-arg=-x for one "
                     "that starts with a dash)",
                     Cardinality::Repeated),
         flag("user", "Save to your user repositories.toml, not skill-project.toml"),
         text_option("auth-key-path", "No longer supported; use an SSH remote with an SSH agent instead"),
         text_option("auth-username", "No longer supported; use --auth-type pat --auth-env <VAR>")},
        read_repo_add_options, repo_add_command);
}

// Takes --user as add does, because project and user repositories live in separate files and a
// removal has to name the one it means.
registration::CommandDeclaration repo_remove() {
    return repo_command("remove", "Remove a repository", "repo remove <NAME> [--user]", 50,
                        {"plumewise repo remove my-repo", "plumewise repo remove private --user"},
                        {positional("name", "Repository name to remove"),
                         flag("user", "Remove from your user repositories.toml")},
                        read_repo_remove_options, repo_remove_command);
}

// `--format` and `--json` are both accepted and not declared as conflicting, so this declaration
// does not settle which one wins.
registration::CommandDeclaration repo_info() {
    return repo_command("info", "Show repository details", "repo info <NAME> [OPTIONS]", 30,
                        {"plumewise repo info my-repo"},
                        {positional("name", "Repository name"), text_option("format", kFormatHelp),
                         flag("json", "Output in JSON format")},
                        read_repo_info_options, repo_info_command);
}

// Offers only branch and priority, so the URL, kind, tag and auth of a repository cannot be given
// to this command.
registration::CommandDeclaration repo_update() {
    return repo_command("update", "Update repository metadata", "repo update <NAME> [OPTIONS]", 40,
                        {"plumewise repo update my-repo --branch main --priority 1"},
                        {positional("name", "Repository name to update"),
                         text_option("branch", "New branch (for git-marketplace)"),
                         u32_option("priority", "New priority")},
                        read_repo_update_options, repo_update_command);
}

registration::CommandDeclaration repo_test() {
    return repo_command("test", "Test repository connectivity", "repo test <NAME>", 60,
                        {"plumewise repo test my-repo"}, {positional("name", "Repository name to test")},
                        read_repo_test_options, repo_test_command);
}

// The name is Optional here, unlike in test, because leaving it out means all repositories.
registration::CommandDeclaration repo_refresh() {
    return repo_command("refresh", "Refresh repository cache", "repo refresh [NAME]", 70,
                        {"plumewise repo refresh", "plumewise repo refresh my-repo"},
                        {positional("name", "Repository name to refresh (if not specified, refreshes all)",
                                    Cardinality::Optional)},
                        read_repo_refresh_options, repo_refresh_command);
}

// The repository can be given as a bare word or with `--repository`. The two carry different
// argument names, `repo` and `repository`, and are declared as conflicting, so `repo skills a
// --repository b` counts as a conflict rather than a silent choice of one name.
registration::CommandDeclaration repo_skills() {
    return repo_command(
        "skills", "List skills in repository catalog", "repo skills [REPOSITORY] [OPTIONS]", 80,
        {"plumewise repo skills", "plumewise repo skills my-repo --all-versions",
         "plumewise repo skills --repository my-repo --all-versions"},
        {conflicting_with(positional("repo", "Repository name to list skills from (positional shorthand for --repository)",
                                     Cardinality::Optional),
                          {"repository"}),
         text_option("repository", "Repository name to list skills from"),
         text_option("scope", "Filter by scope (organization name)"),
         flag("all-versions", "Show all versions for each skill"),
         flag("include-pre-release", "Include pre-release versions"), text_option("format", kFormatHelp),
         flag("json", "Shorthand for --format json")},
        read_repo_skills_options, repo_skills_command);
}

// Shared by show and versions, which also share one reader and one options type; an argument added
// here appears in both commands and has to be read by read_repo_skill_options to have an effect.
std::vector<ArgSpec> catalog_skill_args() {
    return {positional("skill-id", "Skill ID"),
            text_option("repository", "Repository name (defaults to default repository if not specified)")};
}

registration::CommandDeclaration repo_show() {
    return repo_command("show", "Show skill details from catalog", "repo show <SKILL-ID> [OPTIONS]", 90,
                        {"plumewise repo show pptx", "plumewise repo show pptx --repository my-repo"},
                        catalog_skill_args(), read_repo_skill_options, repo_show_command);
}

// Differs from show only in its word, texts, help order and body.
registration::CommandDeclaration repo_versions() {
    return repo_command("versions", "List available versions for a skill", "repo versions <SKILL-ID> [OPTIONS]", 100,
                        {"plumewise repo versions pptx"}, catalog_skill_args(), read_repo_skill_options,
                        repo_versions_command);
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {repo_list(), repo_add(), repo_remove(), repo_info(), repo_update(), repo_test(), repo_refresh(),
                       repo_skills(), repo_show(), repo_versions()},
                      context);
}

}  // namespace plumewise::cli::repo
