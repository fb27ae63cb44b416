#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::repo {

/// `repo list`.
struct RepoListOptions {
    bool json = false;
    std::optional<output::OutputFormat> format;  ///< the exact format word; any other text reads as absent

    bool operator==(const RepoListOptions&) const = default;
};

/// `repo add`. The removed --auth-key-path and --auth-username are still carried, so that the
/// body can refuse them with guidance.
struct RepoAddOptions {
    std::string name;
    std::string url_or_path;
    std::string repo_type;
    std::optional<std::uint32_t> priority;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<std::string> auth_type;
    std::optional<std::string> auth_env;
    std::optional<std::filesystem::path> auth_key_path;
    std::optional<std::string> auth_username;
    std::optional<std::string> credential_command;
    std::vector<std::string> credential_args;
    bool user = false;

    bool operator==(const RepoAddOptions&) const = default;
};

/// `repo remove`.
struct RepoRemoveOptions {
    std::string name;
    bool user = false;

    bool operator==(const RepoRemoveOptions&) const = default;
};

/// `repo info`.
struct RepoInfoOptions {
    std::string name;
    bool json = false;
    std::optional<output::OutputFormat> format;

    bool operator==(const RepoInfoOptions&) const = default;
};

/// `repo update`.
struct RepoUpdateOptions {
    std::string name;
    std::optional<std::string> branch;
    std::optional<std::uint32_t> priority;

    bool operator==(const RepoUpdateOptions&) const = default;
};

/// `repo test`.
struct RepoTestOptions {
    std::string name;

    bool operator==(const RepoTestOptions&) const = default;
};

/// `repo refresh`; no name refreshes every repository.
struct RepoRefreshOptions {
    std::optional<std::string> name;

    bool operator==(const RepoRefreshOptions&) const = default;
};

/// `repo skills`.
struct RepoSkillsOptions {
    std::optional<std::string> repository;  ///< --repository, else the positional
    std::optional<std::string> scope;
    bool all_versions = false;
    bool include_pre_release = false;
    bool json = false;
    std::optional<output::OutputFormat> format;

    bool operator==(const RepoSkillsOptions&) const = default;
};

/// `repo show` and `repo versions`.
struct RepoSkillOptions {
    std::string skill_id;
    std::optional<std::string> repository;

    bool operator==(const RepoSkillOptions&) const = default;
};

RepoListOptions read_repo_list_options(const common::CommandInput& input);
RepoAddOptions read_repo_add_options(const common::CommandInput& input);
RepoRemoveOptions read_repo_remove_options(const common::CommandInput& input);
RepoInfoOptions read_repo_info_options(const common::CommandInput& input);
RepoUpdateOptions read_repo_update_options(const common::CommandInput& input);
RepoTestOptions read_repo_test_options(const common::CommandInput& input);
RepoRefreshOptions read_repo_refresh_options(const common::CommandInput& input);
RepoSkillsOptions read_repo_skills_options(const common::CommandInput& input);
RepoSkillOptions read_repo_skill_options(const common::CommandInput& input);

}  // namespace plumewise::cli::repo
