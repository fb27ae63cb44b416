#include "commands/project/options.hpp"


namespace plumewise::cli::project {

ProjectInitOptions read_project_init_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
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
    const framework::spec::ValidatedArgs& args = input.args;
    return ProjectInstallOptions{
        .depth = arg_integer(args, "depth"),
        .without = arg_text_list(args, "without"),
        .only = arg_text_list(args, "only"),
        .lock = arg_flag(args, "lock"),
        .offline = arg_flag(args, "offline"),
        .lifecycle = read_lifecycle_switches(args),
        .scope = read_global_scope(input.invocation),
        .context = input.context,
    };
}

ProjectRepinOptions read_project_repin_options(const CommandInput& input) {
    return ProjectRepinOptions{.check = arg_flag(input.args, "check"),
                               .json = arg_flag(input.args, "json"),
                               .scope = read_global_scope(input.invocation)};
}

}  // namespace plumewise::cli::project
