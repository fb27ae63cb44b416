#pragma once

// What `skill update` may steer for one skill: the repository (with the deprecated --source
// spelling), an exact target version, or a window of versions after the locked one.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/skill/options.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::cli::skill {

/// A refusal of the update controls for one skill; `what()` is the bare message, which callers
/// place into their own error.
class UpdateStrategyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The --repository value, else the --source value, else none. Throws CliError Validation when
/// both are given and differ.
std::optional<std::string> check_source_repository_alias(const SkillUpdateOptions& options);

/// The origin to plan the update of a dependency with: a repository origin may get another
/// repository, the exact --to-version, or, for --strategy patch and minor, its requirement
/// narrowed to the versions from `locked_version` up to the next minor or major one. Other
/// origins pass unchanged unless a control was given. Throws UpdateStrategyError.
core::Origin resolve_update_strategy(const core::Origin& origin, std::string_view locked_version,
                                     const SkillUpdateOptions& options);

}  // namespace plumewise::cli::skill
