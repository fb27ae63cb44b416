#pragma once

// The project side of `skill add`: finding the project, turning SOURCE into the origins to add
// (one, or every skill folder below a folder with --recursive), handing them to the core's
// project add, and reporting it as text or as the lifecycle document.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/skill/options.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/project_apply/project_add.hpp"

namespace plumewise::cli::skill {

/// The checked one-source or recursive add into the project around the current folder, with its
/// output. Throws CliError.
void add_to_project(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                    const core::project_apply::AddSeams& seams = {});

/// The canonical folders below `root` (the root included) that hold a SKILL.md, depth first with
/// each folder's entries in byte order of their names; hidden folders and everything below them
/// are left out, links are not followed. Throws CliError: InvalidSource for a missing root or one
/// that is not a folder, Io for walk failures.
std::vector<std::filesystem::path> find_skill_dirs_recursive(const std::filesystem::path& root);

/// The skill folders of a --recursive add, each validated, as local origins (editable with
/// --editable); "Found {n} skill(s) in directory {source}" in text mode. Throws CliError.
std::vector<core::model::Origin> recursive_origins(const SkillAddOptions& options);

}  // namespace plumewise::cli::skill
