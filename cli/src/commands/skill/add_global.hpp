#pragma once

// The global side of `skill add`: the origins to add (the inferred one, or every skill folder
// below a folder with --recursive) handed to the core's global add, previewed or applied, and
// reported as text or as the global lifecycle document.

#include "commands/skill/options.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/project_apply/global_add.hpp"

namespace plumewise::cli::skill {

/// The checked add into the user's global skills, with its output. Throws CliError.
void add_to_global(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                   const core::project_apply::GlobalAddSeams& seams = {});

}  // namespace plumewise::cli::skill
