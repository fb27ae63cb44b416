#pragma once

// `skill update --global`: after the shared option checks, the user's global skills verified,
// resolved afresh, previewed or applied by the core's global update, and reported as text or as
// the global lifecycle document.

#include "commands/skill/options.hpp"
#include "plumewise/core/project_apply/global_update.hpp"

namespace plumewise::cli::skill {

/// Throws CliError; "Global update partially failed: ..." after the result was printed when an
/// install failed.
void update_global_skills(const SkillUpdateOptions& options, const core::project_apply::GlobalUpdateSeams& seams = {});

}  // namespace plumewise::cli::skill
