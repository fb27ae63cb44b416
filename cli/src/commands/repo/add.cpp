/*
 * Adds one repository definition to the project's or the user's repositories. Auth options are
 * checked first, then the target manager is loaded, the definition is built and validated, and
 * only at the end is it added, saved and reported. Refusals are thrown as CliError, so a rejected
 * command never reaches the save. The helpers turn option words into core enums and connection
 * types, and repo_add_command joins their results.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"

namespace plumewise::cli::repo {

namespace {

namespace manifest = core::manifest;
using core::repository::RepositoryAuth;
using core::repository::RepositoryAuthType;
using core::repository::RepositoryDefinition;
using core::repository::RepositoryKind;

// Runs before the auth type is parsed, so an option that is no longer supported gets its specific
// advice rather than a general auth error. For example, `--auth-key-path` with `--auth-type ssh`
// is answered about the key path.
void refuse_removed_options(const RepoAddOptions& options) {
    if (options.auth_key_path) {
        throw json_boundary::CliError::config(
            "--auth-key-path is no longer supported: plumewise does not inject SSH key credentials. Use an SSH "
            "remote with a key loaded in your SSH agent instead.");
    }
    if (options.auth_username) {
        throw json_boundary::CliError::config(
            "--auth-username is no longer supported: basic authentication was never persisted to the project "
            "manifest. Use `--auth-type bearer --auth-env <VAR>`.");
    }
    const bool credential_options = options.credential_command || !options.credential_args.empty();
    // An absent auth type also differs from "command", so `--credential-command my-login` on its
    // own is refused here instead of being dropped when requested_auth returns nullopt.
    if (credential_options && options.auth_type != "command") {
        throw json_boundary::CliError::config("--credential-command and --credential-arg are only used with --auth-type command");
    }
}

// Returns the variable's name, not the token in it; the environment is not read here.
std::string require_auth_env(const RepoAddOptions& options, const std::string& type_word) {
    if (!options.auth_env) throw json_boundary::CliError::config("--auth-env required for " + type_word + " authentication");
    return *options.auth_env;
}

RepositoryAuth command_auth(const RepoAddOptions& options) {
    if (options.auth_env) {
        throw json_boundary::CliError::config("--auth-env is not used by command authentication; the command prints the token");
    }
    if (!options.credential_command) throw json_boundary::CliError::config("--credential-command required for command authentication");
    if (!options.user) {
        throw json_boundary::CliError::config(
            "--auth-type command needs --user: a project file cannot name a command for Plumewise to run, so this "
            "repository can only be saved to your user repositories.toml");
    }
    // The program and its arguments form one list with the program first: `--credential-command
    // my-login --credential-arg token` gives {my-login, token}. The detail table relies on that
    // order when it shows only the first entry.
    RepositoryAuth auth{.type = RepositoryAuthType::Command, .env_var = {}, .command = {*options.credential_command}};
    auth.command.insert(auth.command.end(), options.credential_args.begin(), options.credential_args.end());
    return auth;
}

// No auth type means no auth at all, which is not an error. Words match exactly, including case,
// so `Bearer` ends in the last throw.
std::optional<RepositoryAuth> requested_auth(const RepoAddOptions& options) {
    if (!options.auth_type) return std::nullopt;
    const std::string& type = *options.auth_type;
    if (type == "pat") return RepositoryAuth{.type = RepositoryAuthType::Pat, .env_var = require_auth_env(options, type)};
    if (type == "bearer") {
        return RepositoryAuth{.type = RepositoryAuthType::Bearer, .env_var = require_auth_env(options, type)};
    }
    if (type == "command") return command_auth(options);
    if (type == "ssh-key" || type == "ssh" || type == "basic" || type == "api_key") {
        throw json_boundary::CliError::config(
            "Unsupported auth type '" + type +
            "'. Supported types are `pat`, `bearer` and `command`; the others were never persisted even when this "
            "command accepted them. For a private git remote, configure a git credential helper or use an SSH "
            "remote instead; for a private HTTP registry, use `--auth-type bearer --auth-env <VAR>`.");
    }
    throw json_boundary::CliError::config("Invalid auth type: " + type + ". Use: pat, bearer, or command");
}

RepositoryKind repository_type(const std::string& word) {
    if (word == "git-marketplace") return RepositoryKind::GitMarketplace;
    if (word == "http-registry") return RepositoryKind::HttpRegistry;
    if (word == "zip-url") return RepositoryKind::ZipUrl;
    if (word == "local") return RepositoryKind::Local;
    throw json_boundary::CliError::config("Invalid repository type: " + word + ". Use: git-marketplace, http-registry, zip-url, or local");
}

// The connection keeps URL-OR-PATH as typed: nothing is resolved or contacted here.
core::manifest::RepositoryConnection connection(RepositoryKind type, const RepoAddOptions& options) {
    // Branch and tag reach only the git marketplace connection. Local leaves the switch and uses
    // the final return, so each path through the function returns a value.
    switch (type) {
        case RepositoryKind::GitMarketplace:
            return manifest::GitMarketplaceConnection{.url = options.url_or_path, .branch = options.branch, .tag = options.tag};
        case RepositoryKind::HttpRegistry: return manifest::HttpRegistryConnection{.index_url = options.url_or_path};
        case RepositoryKind::ZipUrl: return manifest::ZipUrlConnection{.zip_url = options.url_or_path};
        case RepositoryKind::Local: break;
    }
    return manifest::LocalConnection{.path = options.url_or_path};
}

}  // namespace

void repo_add_command(const RepoAddOptions& options) {
    refuse_removed_options(options);
    std::optional<RepositoryAuth> auth = requested_auth(options);
    core::repository::RepositoryManager manager =
        options.user ? load_user_repository_manager() : load_project_repository_manager();
    const RepositoryKind type = repository_type(options.repo_type);
    check_branch_tag_options(type != RepositoryKind::GitMarketplace, options.branch.has_value(), options.tag.has_value());

    // An omitted priority goes through stored_priority as 0. The connection is built from the same
    // type that is stored, so the kind and the connection variant agree, which the output code
    // depends on.
    RepositoryDefinition definition{.name = options.name,
                                    .type = type,
                                    .priority = stored_priority(options.priority.value_or(0)),
                                    .connection = connection(type, options),
                                    .auth = std::move(auth)};
    // Comes after the definition is complete because the check takes it whole; a returned text is
    // the reason for the refusal.
    if (const std::optional<std::string> problem = core::repository::validate_repository_auth(definition)) {
        throw json_boundary::CliError::config(*problem);
    }
    // The URL would be written to the repositories file as typed, password and all.
    if (type == RepositoryKind::ZipUrl) {
        if (std::optional<std::string> refusal = core::model::zip_url_refusal(options.url_or_path, core::model::kZipRepositoryAdvice)) {
            throw json_boundary::CliError::config(*refusal);
        }
    }
    // The definition is moved away here, so the message below takes the name from the options. The
    // save comes second: if adding throws, the save is not reached.
    add_to_view(manager, std::move(definition));
    save_view(manager);
    std::string line = "Added repository: " + options.name;
    if (options.user) line += " (user config " + manager.config_path().string() + ")";
    output::print_line(output::format_ok_line(line));
}

}  // namespace plumewise::cli::repo
