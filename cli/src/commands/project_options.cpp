/*
 * Translates parsed command input into the option structs of project init, install and repin.
 * Flags, numbers and texts are looked up in the validated arguments by their command-line names,
 * while the skills directory and the global scope come from the invocation. The readers carry
 * values over and do not compare options with one another.
 */
#include "plumewise/cli/commands/project_options.hpp"

#include "plumewise/cli/output/arg_access.hpp"

namespace plumewise::cli {

ProjectInitOptions read_project_init_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    // The init options hold this directory as text, so the path is converted below; an absent
    // directory stays nullopt and does not become an empty string.
    const std::optional<std::filesystem::path> skills_dir = global_skills_dir(input.invocation);
    return ProjectInitOptions{
        .version = arg_text(args, "set-version"),
        .description = arg_text(args, "description"),
        .author = arg_text(args, "author"),
        .download_url = arg_text(args, "download-url"),
        .skills_directory = std::nullopt,
        .yes = arg_flag(args, "yes"),
        .force = arg_flag(args, "force"),
        .skills_dir_override = skills_dir ? std::optional<std::string>(skills_dir->string()) : std::nullopt,
    };
}

ProjectInstallOptions read_project_install_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    // `reindex` and `no-reindex` are carried as two separate flags; this reader gives neither one
    // precedence.
    return ProjectInstallOptions{
        .skills_dir = global_skills_dir(input.invocation),
        .depth = arg_integer(args, "depth"),
        .without = arg_text_list(args, "without"),
        .only = arg_text_list(args, "only"),
        .lock = arg_flag(args, "lock"),
        .offline = arg_flag(args, "offline"),
        .dry_run = arg_flag(args, "dry-run"),
        .json = arg_flag(args, "json"),
        .reindex = arg_flag(args, "reindex"),
        .no_reindex = arg_flag(args, "no-reindex"),
        .global = global_scope_option(input.invocation),
    };
}

ProjectRepinOptions read_project_repin_options(const CommandInput& input) {
    return ProjectRepinOptions{
        .skills_dir = global_skills_dir(input.invocation),
        .check = arg_flag(input.args, "check"),
        .json = arg_flag(input.args, "json"),
        .global = global_scope_option(input.invocation),
    };
}

}  // namespace plumewise::cli
