#include "commands/repo/options.hpp"


namespace plumewise::cli::repo {

RepoListOptions read_repo_list_options(const CommandInput& input) {
    return RepoListOptions{.json = arg_flag(input.args, "json"), .format = arg_output_format(input.args, "format")};
}

RepoAddOptions read_repo_add_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return RepoAddOptions{.name = arg_text_or_empty(args, "name"),
                          .url_or_path = arg_text_or_empty(args, "url-or-path"),
                          .repo_type = arg_text_or_empty(args, "repo-type"),
                          .priority = arg_u32(args, "priority"),
                          .branch = arg_text(args, "branch"),
                          .tag = arg_text(args, "tag"),
                          .auth_type = arg_text(args, "auth-type"),
                          .auth_env = arg_text(args, "auth-env"),
                          .auth_key_path = arg_path(args, "auth-key-path"),
                          .auth_username = arg_text(args, "auth-username"),
                          .credential_command = arg_text(args, "credential-command"),
                          .credential_args = arg_text_items(args, "credential-arg"),
                          .user = arg_flag(args, "user")};
}

RepoRemoveOptions read_repo_remove_options(const CommandInput& input) {
    return RepoRemoveOptions{.name = arg_text_or_empty(input.args, "name"), .user = arg_flag(input.args, "user")};
}

RepoInfoOptions read_repo_info_options(const CommandInput& input) {
    return RepoInfoOptions{.name = arg_text_or_empty(input.args, "name"),
                           .json = arg_flag(input.args, "json"),
                           .format = arg_output_format(input.args, "format")};
}

RepoUpdateOptions read_repo_update_options(const CommandInput& input) {
    return RepoUpdateOptions{.name = arg_text_or_empty(input.args, "name"),
                             .branch = arg_text(input.args, "branch"),
                             .priority = arg_u32(input.args, "priority")};
}

RepoTestOptions read_repo_test_options(const CommandInput& input) {
    return RepoTestOptions{.name = arg_text_or_empty(input.args, "name")};
}

RepoRefreshOptions read_repo_refresh_options(const CommandInput& input) {
    return RepoRefreshOptions{.name = arg_text(input.args, "name")};
}

RepoSkillsOptions read_repo_skills_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // The two spellings conflict in the declaration; should both arrive anyway, the option wins.
    std::optional<std::string> repository = arg_text(args, "repository");
    return RepoSkillsOptions{.repository = repository ? std::move(repository) : arg_text(args, "repo"),
                             .scope = arg_text(args, "scope"),
                             .all_versions = arg_flag(args, "all-versions"),
                             .include_pre_release = arg_flag(args, "include-pre-release"),
                             .json = arg_flag(args, "json"),
                             .format = arg_output_format(args, "format")};
}

RepoSkillOptions read_repo_skill_options(const CommandInput& input) {
    return RepoSkillOptions{.skill_id = arg_text_or_empty(input.args, "skill-id"),
                            .repository = arg_text(input.args, "repository")};
}

}  // namespace plumewise::cli::repo
