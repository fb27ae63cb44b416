/*
 * Turns the parsed arguments of the project subcommands into plain option structs for the command
 * bodies. Values are passed on without checks of range or conflict, so a depth of 0, or only
 * together with without, gets through here and is left to the body to refuse.
 */
#include "commands/project/options.hpp"


namespace plumewise::cli::project {

ProjectInitOptions read_project_init_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // Comes from the invocation rather than the subcommand's own arguments. When it is not given,
    // the override stays absent instead of becoming an empty string.
    const std::optional<std::filesystem::path> skills_dir = common::global_skills_dir(input.invocation);
    return ProjectInitOptions{
        .version = common::arg_text(args, "set-version"),
        .description = common::arg_text(args, "description"),
        .author = common::arg_text(args, "author"),
        .download_url = common::arg_text(args, "download-url"),
        .skills_directory = std::nullopt,
        .yes = common::arg_flag(args, "yes"),
        .force = common::arg_flag(args, "force"),
        .skills_dir_override = skills_dir ? std::optional<std::string>(skills_dir->string()) : std::nullopt,
    };
}

// The options hold the context through a shared pointer, so it stays alive as long as they do.
ProjectInstallOptions read_project_install_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return ProjectInstallOptions{
        .depth = common::arg_integer(args, "depth"),
        .without = common::arg_text_list(args, "without"),
        .only = common::arg_text_list(args, "only"),
        .lock = common::arg_flag(args, "lock"),
        .offline = common::arg_flag(args, "offline"),
        .lifecycle = common::read_lifecycle_switches(args),
        .scope = common::read_global_scope(input.invocation),
        .context = input.context,
    };
}

ProjectRepinOptions read_project_repin_options(const common::CommandInput& input) {
    return ProjectRepinOptions{.check = common::arg_flag(input.args, "check"),
                               .json = common::arg_flag(input.args, "json"),
                               .scope = common::read_global_scope(input.invocation)};
}

}  // namespace plumewise::cli::project
