#pragma once

#include <memory>

#include "plumewise/cli/commands/skill_options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

// The bodies of the `skill` commands; each throws on failure. Not built yet: each fails as not
// available in this build.
void skill_add_command(const SkillAddOptions& options);
void skill_update_command(const SkillUpdateOptions& options);
void skill_remove_main_body(const SkillRemoveOptions& options);
void skill_list_main_body(const SkillListOptions& options);
void skill_read_command(const SkillReadOptions& options);
void skill_search_main_body(const SkillSearchOptions& options);

/// Registers the six `skill` commands; all but `skill update` carry `context` to their bodies.
void declare_skill_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
