#pragma once

// What `skill add` hands to the core's add from one SOURCE: the request its options make, the
// command's own checks and words, and the one call with its output.

#include "commands/skill/options.hpp"
#include "plumewise/core/project_apply/source_add.hpp"

namespace plumewise::cli::skill {

core::project_apply::SourceAddRequest source_add_request(const SkillAddOptions& options,
                                                         const core::origin_infer::AddSourceKind& kind);

/// The skill folder check, the "Found {n} skill(s) in directory {source}" line in text mode, the
/// configured repositories, the global lock path of the command line and the current folder.
core::project_apply::SourceAddHooks source_add_hooks(const SkillAddOptions& options);

/// The checked add of SOURCE into the project around the current folder, or with --global into
/// the user's global skills, previewed or applied, and reported as text or as the lifecycle
/// document.
void add_from_source(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                     const core::project_apply::SourceAddSeams& seams = {});

}  // namespace plumewise::cli::skill
