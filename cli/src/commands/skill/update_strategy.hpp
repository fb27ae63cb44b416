#pragma once

// What `skill update` may steer for one skill: the repository (with the deprecated --source
// spelling), an exact target version, or a window of versions after the locked one.

#include <optional>
#include <string>
#include <string_view>

#include "commands/skill/options.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::cli::skill {

/// The --repository value, else the --source value, else none. Throws CliError Validation when
/// both are given and differ.
std::optional<std::string> check_source_repository_alias(const SkillUpdateOptions& options);

/// For --strategy of a repository skill whose manifest requirement names one exact version, which
/// no strategy moves: the line that says so and how to move it ("{id} is pinned to {requirement}
/// in skill-project.toml; ... --to-version"). None otherwise.
std::optional<std::string> strategy_pin_notice(const core::model::Origin& origin, const std::string& id,
                                               const SkillUpdateOptions& options);

/// The origin to plan the update of a dependency with: a repository origin may get another
/// repository, the exact --to-version, or, for --strategy patch and minor, its requirement
/// narrowed to the versions from `locked_version` up to the next minor or major one. Other
/// origins pass unchanged unless a control was given. A refusal is CliError Validation with
/// `refusal_context` (the caller's words, such as "Cannot update 'pdf': ") before its reason.
core::model::Origin resolve_update_strategy(const core::model::Origin& origin, std::string_view locked_version,
                                     const SkillUpdateOptions& options, std::string_view refusal_context);

}  // namespace plumewise::cli::skill
