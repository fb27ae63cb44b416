#pragma once

// The project side of `skill add`: finding the project, turning SOURCE into the origins to add
// (one, or every skill folder below a folder with --recursive), planning and applying the change,
// and reporting it as text or as the lifecycle document.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/common/change_plan.hpp"
#include "commands/skill/options.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/project_apply/apply_seams.hpp"

namespace plumewise::cli::skill {

/// Where a test steps into a project add.
struct AddSeams {
    std::function<void()> between_plan_and_apply;  ///< after planning, before the writer lease
    core::project_apply::ApplySeams apply;
};

/// One planned root of an add, with the repositories its resolution refreshed.
struct AddTarget {
    PlannedChange change;
    std::vector<std::string> refreshed_repositories;
};

/// The checked one-source or recursive add into the project around the current folder, with its
/// output. Throws CliError.
void add_to_project(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                    const AddSeams& seams = {});

/// The canonical folders below `root` (the root included) that hold a SKILL.md, depth first with
/// each folder's entries in byte order of their names; hidden folders and everything below them
/// are left out, links are not followed. Throws CliError: InvalidSource for a missing root or one
/// that is not a folder, Io for walk failures.
std::vector<std::filesystem::path> find_skill_dirs_recursive(const std::filesystem::path& root);

/// The skill folders of a --recursive add, each validated, as local origins (editable with
/// --editable); "Found {n} skill(s) in directory {source}" in text mode. Throws CliError.
std::vector<core::Origin> recursive_origins(const SkillAddOptions& options);

struct AddPlanInput {
    std::vector<core::Origin> origins;
    std::vector<std::string> groups;
    bool force = false;
    bool offline = false;
    bool dry_run = false;
};

/// Locates the project, plans and, unless a dry run, applies the addition; one target per
/// planned root, in root order. Throws CliError.
std::vector<AddTarget> plan_project_add(const AddPlanInput& input, core::service::PlumewiseService& service,
                                        const AddSeams& seams = {});

}  // namespace plumewise::cli::skill
