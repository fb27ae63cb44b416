#pragma once

// Carrying out a prepared plan on one project under the writer lease: the checks that the project
// is still what the plan was computed from, the placements and removals, then skill-project.toml
// and skills.lock, all undone (files and the in-memory registry) when a step fails.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "plumewise/core/lock/project_lock.hpp"

#include "plumewise/core/project_apply/apply_seams.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/runtime/aside_task.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// The label the apply's recovery markers carry.
inline constexpr std::string_view kApplyOperation = "apply project skill plan";

/// The project's current lock rendered on the blocking pool.
using LockRendering = runtime::AsideTask<std::optional<lock::RenderedLock>>;

/// The project's current lock with its rendering under way, started by a caller before steps that
/// wait on the disk (an install's journal), so that the rendering runs while they wait.
struct LockRenderedAhead {
    std::shared_ptr<const lock::ProjectLock> lock;
    std::unique_ptr<LockRendering> rendering;
};

/// Reads the project's current lock and starts rendering it; empty when the project has none or
/// it cannot be read (the apply reads it again and reports that).
LockRenderedAhead render_current_lock_ahead(const std::filesystem::path& project_root);

/// Applies `plan` to the project at `project_root`, placing into the service's skills folder. With
/// `supplied`, works under the caller's lease (which must cover this project and skills folder)
/// and leaves it to the caller; otherwise takes and releases its own. With `covering`, the caller's
/// journal taken under `supplied` before anything the plan changes, the apply journals nothing
/// itself when that journal covers every path it would (FileRollback::covers): a failure then puts
/// back only the registry and leaves the files for the caller to restore from its journal.
/// With `rendered_ahead`, the apply takes its rendering when the lock it reads is still that one.
/// Never reindexes.
///
/// Throws ServiceError: a lease, lock-load or check failure with nothing changed; a placement,
/// removal or write failure unchanged once files and registry are restored; InvalidOperation
/// "{error}; project recovery failed: {restore error}" or "{error}; registry recovery failed:
/// {registry error}" when undoing failed, leaving the recovery markers for a person to inspect.
/// A failed release of its own lease replaces the outcome.
ProjectApplyResult apply_project_plan(ProjectSkillPlan plan, service::PlumewiseService& service,
                                      const std::filesystem::path& project_root, project_state::WriterLease* supplied = nullptr,
                                      const ApplySeams& seams = {},
                                      const project_state::FileRollback* covering = nullptr,
                                      LockRenderedAhead* rendered_ahead = nullptr);

/// The apply's lock load and checks without the lease and without changing anything, so that a
/// caller can refuse a plan before confirming it. Throws the first check's ServiceError.
void prepare_project_apply(const ProjectSkillPlan& plan, const std::filesystem::path& project_root,
                           const std::filesystem::path& skills_dir);

}  // namespace plumewise::core::project_apply
