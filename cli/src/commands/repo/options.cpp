/*
 * Turns the parsed arguments of the `repo` subcommands into the plain option structs that the
 * command bodies take. A reader only looks arguments up by name and copies them; whether a
 * repository exists or a combination makes sense is decided later, in the commands. The argument
 * names here must match the ones the command declaration uses, and the designated initializers
 * must follow the member order in options.hpp, or the code does not compile.
 */
#include "commands/repo/options.hpp"


namespace plumewise::cli::repo {

// The flag and the format word are kept apart here; the command body passes both to
// resolve_output_format, which settles on one format.
RepoListOptions read_repo_list_options(const common::CommandInput& input) {
    return RepoListOptions{.json = common::arg_flag(input.args, "json"), .format = common::arg_output_format(input.args, "format")};
}

// Texts the command needs come through arg_text_or_empty as plain strings, while the optional ones
// keep absence apart from an empty value, so the body can tell an option that was not given.
RepoAddOptions read_repo_add_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return RepoAddOptions{.name = common::arg_text_or_empty(args, "name"),
                          .url_or_path = common::arg_text_or_empty(args, "url-or-path"),
                          .repo_type = common::arg_text_or_empty(args, "repo-type"),
                          .priority = common::arg_u32(args, "priority"),
                          .branch = common::arg_text(args, "branch"),
                          .tag = common::arg_text(args, "tag"),
                          .auth_type = common::arg_text(args, "auth-type"),
                          .auth_env = common::arg_text(args, "auth-env"),
                          .auth_key_path = common::arg_path(args, "auth-key-path"),
                          .auth_username = common::arg_text(args, "auth-username"),
                          .credential_command = common::arg_text(args, "credential-command"),
                          .credential_args = common::arg_text_items(args, "credential-arg"),
                          .user = common::arg_flag(args, "user")};
}

RepoRemoveOptions read_repo_remove_options(const common::CommandInput& input) {
    return RepoRemoveOptions{.name = common::arg_text_or_empty(input.args, "name"), .user = common::arg_flag(input.args, "user")};
}

RepoInfoOptions read_repo_info_options(const common::CommandInput& input) {
    return RepoInfoOptions{.name = common::arg_text_or_empty(input.args, "name"),
                           .json = common::arg_flag(input.args, "json"),
                           .format = common::arg_output_format(input.args, "format")};
}

// Branch and priority stay optional, so an update can tell a value that was left out from one that
// was given, such as a priority of 0.
RepoUpdateOptions read_repo_update_options(const common::CommandInput& input) {
    return RepoUpdateOptions{.name = common::arg_text_or_empty(input.args, "name"),
                             .branch = common::arg_text(input.args, "branch"),
                             .priority = common::arg_u32(input.args, "priority")};
}

RepoTestOptions read_repo_test_options(const common::CommandInput& input) {
    return RepoTestOptions{.name = common::arg_text_or_empty(input.args, "name")};
}

// The name must stay optional: absence selects every repository, whereas an empty string would be
// looked up as a name and refused.
RepoRefreshOptions read_repo_refresh_options(const common::CommandInput& input) {
    return RepoRefreshOptions{.name = common::arg_text(input.args, "name")};
}

RepoSkillsOptions read_repo_skills_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // The two spellings conflict in the declaration; should both arrive anyway, the option wins.
    std::optional<std::string> repository = common::arg_text(args, "repository");
    // The test of the option comes before the move and only the chosen branch is evaluated, so the
    // positional is read just when the option is absent. With neither given the field stays empty
    // and the command picks the repository.
    return RepoSkillsOptions{.repository = repository ? std::move(repository) : common::arg_text(args, "repo"),
                             .scope = common::arg_text(args, "scope"),
                             .all_versions = common::arg_flag(args, "all-versions"),
                             .include_pre_release = common::arg_flag(args, "include-pre-release"),
                             .json = common::arg_flag(args, "json"),
                             .format = common::arg_output_format(args, "format")};
}

RepoSkillOptions read_repo_skill_options(const common::CommandInput& input) {
    return RepoSkillOptions{.skill_id = common::arg_text_or_empty(input.args, "skill-id"),
                            .repository = common::arg_text(input.args, "repository")};
}

}  // namespace plumewise::cli::repo
