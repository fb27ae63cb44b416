#pragma once

#include "commands/repo/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::repo {

// The bodies of the `repo` commands; each throws CliError on failure.
void repo_list_command(const RepoListOptions& options);
void repo_add_command(const RepoAddOptions& options);
void repo_remove_command(const RepoRemoveOptions& options);
void repo_info_command(const RepoInfoOptions& options);
void repo_update_command(const RepoUpdateOptions& options);
void repo_test_command(const RepoTestOptions& options);
void repo_refresh_command(const RepoRefreshOptions& options);
void repo_skills_command(const RepoSkillsOptions& options);
void repo_show_command(const RepoSkillOptions& options);
void repo_versions_command(const RepoSkillOptions& options);

/// Registers the ten `repo` commands; none of them uses the command context or the managed gate.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::repo
