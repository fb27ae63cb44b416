#pragma once

#include <memory>

#include "commands/skill/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::skill {

// The bodies of the `skill` commands; each throws on failure. Not built yet: each fails as not
// available in this build.
void skill_add_command(const SkillAddOptions& options);
void skill_update_command(const SkillUpdateOptions& options);
void skill_remove_command(const SkillRemoveOptions& options);
void skill_list_command(const SkillListOptions& options);
void skill_read_command(const SkillReadOptions& options);
void skill_search_command(const SkillSearchOptions& options);

/// Registers the six `skill` commands; all but `skill update` carry `context` to their bodies.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::skill
