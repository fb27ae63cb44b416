/*
 * Gives every `repo` command a body that asks unavailable_body for a callable under the command's
 * name and runs it at once, which is what the second pair of parentheses does. The options go
 * unread, so their parameters have no names. Each string must match the command its function
 * serves.
 */
#include "plumewise/cli/commands/repo_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void repo_list_command(const RepoListOptions&) { unavailable_body("repo list")(); }
void repo_add_command(const RepoAddOptions&) { unavailable_body("repo add")(); }
void repo_remove_command(const RepoRemoveOptions&) { unavailable_body("repo remove")(); }
void repo_info_command(const RepoInfoOptions&) { unavailable_body("repo info")(); }
void repo_update_command(const RepoUpdateOptions&) { unavailable_body("repo update")(); }
void repo_test_command(const RepoTestOptions&) { unavailable_body("repo test")(); }
void repo_refresh_command(const RepoRefreshOptions&) { unavailable_body("repo refresh")(); }
void repo_skills_command(const RepoSkillsOptions&) { unavailable_body("repo skills")(); }
void repo_show_command(const RepoSkillOptions&) { unavailable_body("repo show")(); }
void repo_versions_command(const RepoSkillOptions&) { unavailable_body("repo versions")(); }

}  // namespace plumewise::cli
