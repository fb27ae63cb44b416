#include "plumewise/core/project_apply/project_apply.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>

#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/manifest/dependency_recording.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/apply_checks.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/runtime/aside_task.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "project_apply/applied_lock.hpp"
#include "project_apply/staging_pipeline.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using resolution::SelectedSkill;

namespace {

/// Whether the retained roots are checked when the project has no lock yet.
enum class RetainedRoots { WithLockOnly, Always };

/// The current lock rendered beside the checks and the placement: a change that leaves its
/// records as they are (a warm install) saves them without rendering them on its way.
std::unique_ptr<LockRendering> start_rendering(std::shared_ptr<const lock::ProjectLock> current) {
    return std::make_unique<LockRendering>([current = std::move(current)]() -> std::optional<lock::RenderedLock> {
        try {
            return current->render();
        } catch (const std::exception&) {
            return std::nullopt;  // the save renders again and reports the failure as its own
        }
    });
}

/// The rendering started ahead when it is of the lock the apply reads, else one started now.
std::unique_ptr<LockRendering> render_aside(const std::shared_ptr<const lock::ProjectLock>& current, bool writes_lock,
                                            LockRenderedAhead* ahead) {
    if (current == nullptr || !writes_lock) return nullptr;
    if (ahead != nullptr && ahead->lock == current && ahead->rendering) return std::move(ahead->rendering);
    return start_rendering(current);
}

/// The current lock as every reader of its text shares it (the checks and the save only read
/// it); null when the project has none.
std::shared_ptr<const lock::ProjectLock> load_current_lock(const fs::path& project_root) {
    return lock::load_existing_shared_lock(project_root / model::kLockFileName);
}

/// Every check, in the order that decides which refusal a user sees first. Returns the affected ids.
/// The kept items' folders were found holding their checksums under the lease this plan is applied under.
HeldDigests held_by_kept(const ProjectSkillPlan& plan) {
    HeldDigests held;
    for (const SelectedSkill& item : plan.items) {
        const std::optional<std::string>& checksum = item.resolved().checksum;
        if (checksum && std::binary_search(plan.kept.begin(), plan.kept.end(), item.skill_id())) {
            held.emplace(item.skill_id(), *checksum);
        }
    }
    return held;
}

std::vector<std::string> check_plan(const ProjectSkillPlan& plan, const lock::ProjectLock* lock,
                                    const fs::path& project_root, const fs::path& skills_dir, RetainedRoots retained,
                                    model::SignatureRecord& signatures) {
    check_manifest_expectations(plan, project_root);
    std::vector<std::string> affected = collect_affected_ids(plan);
    check_lock_expectations(plan, lock);
    check_skill_folders_apart(plan, lock);
    if (lock != nullptr) {
        check_bundle_conflicts(plan.items, *lock);
        check_installed_integrity(affected, *lock, skills_dir, &signatures, held_by_kept(plan));
    }
    if (lock != nullptr || retained == RetainedRoots::Always) check_retained_roots(plan.items, plan.retained_lock, project_root);
    check_unmanaged_destinations(plan.items, lock, skills_dir);
    return affected;
}

/// The affected ids (sorted) but the kept ones, whose folders the apply leaves as they are.
std::vector<std::string> changed_ids(const std::vector<std::string>& affected, const std::vector<std::string>& kept) {
    std::vector<std::string> changed;
    std::set_difference(affected.begin(), affected.end(), kept.begin(), kept.end(), std::back_inserter(changed));
    return changed;
}

/// Runs `step`; when it throws, an owned lease is released first (a failing release replaces the
/// error).
template <typename Step>
void releasing_on_failure(project_state::LeaseHold& lease, Step step) {
    try {
        step();
    } catch (...) {
        std::move(lease).release();
        throw;
    }
}

/// Deepest first, so that a skill's dependencies are in place before it; equal depths by id.
std::vector<SelectedSkill*> placement_order(std::vector<SelectedSkill>& items) {
    std::vector<SelectedSkill*> order;
    for (SelectedSkill& item : items) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const SelectedSkill* a, const SelectedSkill* b) {
        if (a->depth != b->depth) return a->depth > b->depth;
        return a->skill_id() < b->skill_id();
    });
    return order;
}

/// Places every item and returns their lock entries in placement order: each is committed as soon
/// as it is staged, while the later ones are still staging. A staging failure counts where the
/// item's turn comes, as it would placing one item after another.
std::vector<lock::ProjectLockedSkillEntry> place_items(std::vector<SelectedSkill>& items, const std::vector<std::string>& kept,
                                                 service::PlumewiseService& service, const fs::path& project_root,
                                                 const ApplySeams& seams) {
    const std::vector<SelectedSkill*> order = placement_order(items);
    StagingPipeline staging(order, kept, service, project_root);
    std::vector<lock::ProjectLockedSkillEntry> placed;
    placed.reserve(staging.size());
    for (std::size_t index = 0; index < staging.size(); ++index) {
        StagedItem& item = staging.wait_for(index);
        if (seams.before_placement) seams.before_placement(placed.size() + 1);
        if (item.failure) std::rethrow_exception(item.failure);
        foundation::process::stop_if_run_cancelled();
        if (item.staged) {
            placement::commit_staged_skill(std::move(*item.staged), service);
        } else {
            placement::keep_installed_skill(std::move(order[index]->installed), service);
        }
        placed.push_back(std::move(*item.entry));
    }
    return placed;
}

void remove_dropped(const std::vector<std::string>& removals, const lock::ProjectLock* lock,
                    service::SkillManagement& registry, const fs::path& skills_dir) {
    for (const std::string& id : removals) {
        // A bundle's member stays installed and registered for the bundle; only its own entry goes.
        if (lock != nullptr && lock->is_bundle_member(id)) continue;
        const model::SkillId skill = model::validate_skill_id(id);
        if (registry.get_skill(skill)) registry.remove_skill(skill);
        project_state::remove_installed_skill_folder(skills_dir, id);
    }
}

void record_manifest_updates(const std::vector<placement::DependencyRequest>& updates, const fs::path& project_root) {
    if (updates.empty()) return;
    std::vector<manifest::PlannedDependency> planned;
    for (const placement::DependencyRequest& update : updates) {
        planned.push_back({.id = update.skill_id, .origin = update.origin, .groups = update.groups});
    }
    manifest::write_manifest_dependencies(project_root, planned);
}

void save_lock(const lock::ProjectLock& lock, const fs::path& project_root, std::unique_ptr<LockRendering>& current_rendered) {
    const std::optional<lock::RenderedLock> rendered = current_rendered ? current_rendered->take() : std::nullopt;
    current_rendered.reset();
    with_context("Failed to save skills.lock: ",
                 [&] { lock.save(project_root / model::kLockFileName, rendered ? &*rendered : nullptr); });
}

/// Steps that change the project, in the order that leaves skills.lock for last. Returns the
/// placed ids in placement order.
std::vector<std::string> change_project(ProjectSkillPlan& plan, const lock::ProjectLock* lock,
                                        service::PlumewiseService& service, const fs::path& project_root,
                                        const ApplySeams& seams, std::unique_ptr<LockRendering>& lock_rendered) {
    std::vector<lock::ProjectLockedSkillEntry> entries = place_items(plan.items, plan.kept, service, project_root, seams);
    std::vector<std::string> placed;
    for (const lock::ProjectLockedSkillEntry& entry : entries) placed.push_back(entry.id);

    remove_dropped(plan.removals, lock, *service.skill_manager(), service.config().storage_path);
    record_manifest_updates(plan.manifest_updates, project_root);
    if (seams.before_lock_save) seams.before_lock_save();
    if (plan.write_lock) {
        save_lock(applied_lock(lock, plan.retained_lock, std::move(entries), plan.removals, plan.covered_roots),
                  project_root, lock_rendered);
    }
    return placed;
}

/// Undoes a failed change and rethrows its error: the files from the apply's own journal (none
/// when the caller's journal covers them and the caller puts them back), then the registry. When
/// undoing fails the lease keeps its recovery markers, also for a caller that would release a
/// lease it lent: the project is in an unknown state and the next writer must be refused until a
/// person has looked.
[[noreturn]] void recover_and_rethrow(const std::exception& failure, std::optional<project_state::FileRollback> journal,
                                      const RegistrySnapshot& snapshot, service::SkillManagement& registry, project_state::LeaseHold& lease) {
    const std::exception_ptr original = std::current_exception();
    try {
        if (journal) std::move(*journal).restore_all();
    } catch (const std::exception& restore_error) {
        lease.lease().require_recovery();
        throw ServiceError::invalid_operation(std::string(failure.what()) + "; project recovery failed: " +
                                              restore_error.what());
    }
    try {
        snapshot.restore(registry);
    } catch (const std::exception& registry_error) {
        lease.lease().require_recovery();
        throw ServiceError::invalid_operation(std::string(failure.what()) + "; registry recovery failed: " +
                                              registry_error.what());
    }
    std::move(lease).release();
    std::rethrow_exception(original);
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

ProjectApplyResult apply_project_plan(ProjectSkillPlan plan, service::PlumewiseService& service, const fs::path& project_root,
                                      project_state::WriterLease* supplied, const ApplySeams& seams,
                                      const project_state::FileRollback* covering, LockRenderedAhead* rendered_ahead) {
    const fs::path& skills_dir = service.config().storage_path;
    service::SkillManagement& registry = *service.skill_manager();
    project_state::LeaseHold lease = project_state::WriterLease::ensure_for(project_root, skills_dir, kApplyOperation, supplied);

    std::shared_ptr<const lock::ProjectLock> lock;
    std::unique_ptr<LockRendering> lock_rendered;
    std::optional<project_state::FileRollback> journal;
    std::optional<RegistrySnapshot> snapshot;
    releasing_on_failure(lease, [&] {
        lock = load_current_lock(project_root);
        lock_rendered = render_aside(lock, plan.write_lock, rendered_ahead);
        const std::vector<std::string> affected =
            check_plan(plan, lock.get(), project_root, skills_dir, RetainedRoots::WithLockOnly, service.installed_signatures());
        const std::vector<std::string> changed = changed_ids(affected, plan.kept);
        if (covering == nullptr || !covering->covers(project_root, skills_dir, changed)) {
            journal.emplace(project_state::FileRollback::capture(project_root, skills_dir, changed, std::nullopt, &lease.lease()));
        }
        try {
            // Kept items are registered again too.
            snapshot = RegistrySnapshot::take(registry, affected);
        } catch (...) {
            journal.reset();  // nothing has changed yet, so its backups serve nobody
            throw;
        }
    });

    std::vector<std::string> placed;
    try {
        placed = change_project(plan, lock.get(), service, project_root, seams, lock_rendered);
        foundation::process::stop_if_run_cancelled();
    } catch (const std::exception& failure) {
        // The undone folders' signatures are not theirs any more.
        for (const std::string& id : changed_ids(collect_affected_ids(plan), plan.kept)) {
            service.installed_signatures().erase((skills_dir / id).native());
        }
        // Anything else unwinds past the undo; the lease then keeps its markers for a person.
        recover_and_rethrow(failure, std::move(journal), *snapshot, registry, lease);
    }
    journal.reset();  // before the release, which may throw and would make the journal keep its backups
    service.installed_signatures().save_if_changed();

    ProjectApplyResult result{.placed = sorted(std::move(placed)), .removals = sorted(plan.removals)};
    std::move(lease).release();
    return result;
}

LockRenderedAhead render_current_lock_ahead(const fs::path& project_root) {
    try {
        std::shared_ptr<const lock::ProjectLock> current = load_current_lock(project_root);
        if (current == nullptr) return {};
        std::unique_ptr<LockRendering> rendering = start_rendering(current);
        return {.lock = std::move(current), .rendering = std::move(rendering)};
    } catch (...) {
        return {};  // the apply reads the lock again and reports the failure
    }
}

void prepare_project_apply(const ProjectSkillPlan& plan, const fs::path& project_root, const fs::path& skills_dir) {
    // Read, never written: a preview leaves the project as it found it.
    model::SignatureRecord signatures(service::installed_signatures_file(project_root, skills_dir));
    check_plan(plan, load_current_lock(project_root).get(), project_root, skills_dir, RetainedRoots::Always, signatures);
}

}  // namespace plumewise::core::project_apply
