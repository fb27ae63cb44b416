#pragma once

// The project side of `skill add`: the core's add from SOURCE into the project around the
// current folder, reported as text or as the lifecycle document.

#include "commands/skill/options.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/project_apply/project_add.hpp"

namespace plumewise::cli::skill {

/// The checked one-source or recursive add into the project around the current folder, with its
/// output. Throws CliError.
void add_to_project(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                    const core::project_apply::AddSeams& seams = {});

}  // namespace plumewise::cli::skill
