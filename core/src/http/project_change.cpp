/*
 * Reads the parts of a project that planning works from (lock, install depth, declared requests)
 * and writes the lock's side of a plan. An unreadable lock becomes an empty optional, which the
 * fact lookup accepts as is, so a project without a lock takes the same path. The reindex comes
 * last, once the apply has changed the skills.
 */
#include "http/project_change.hpp"

#include <algorithm>
#include <exception>

#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/resolution/lock_pruning.hpp"

namespace plumewise::core::http {

std::optional<lock::ProjectLock> load_lock_or_none(const std::filesystem::path& project_root) {
    try {
        return lock::ProjectLock::load(project_root / kLockFileName);
    } catch (const std::exception&) {  // any failure, a missing file included
        return std::nullopt;
    }
}

resolution::LockedFacts locked_facts_of(const std::optional<lock::ProjectLock>& lock) {
    resolution::LockedFacts facts;
    if (!lock) return facts;
    for (const lock::ProjectLockedSkillEntry& entry : lock->skills) facts.emplace(entry.id, entry.resolved);
    return facts;
}

std::uint32_t install_depth_of(const manifest::ProjectManifest& manifest) {
    if (!manifest.tool || !manifest.tool->plumewise) return 5;
    return manifest.tool->plumewise->install_depth;
}

std::vector<placement::DependencyRequest> requests_of(const std::vector<resolution::ProjectDependency>& declared) {
    std::vector<placement::DependencyRequest> requests;
    for (const resolution::ProjectDependency& dependency : declared) requests.push_back(dependency.request);
    return requests;
}

project_apply::ManifestExpectation expectation_of(const std::string& id,
                                                  const std::vector<resolution::ProjectDependency>& declared) {
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const resolution::ProjectDependency& d) { return d.request.skill_id == id; });
    // An undeclared id is an expectation too: the empty optional records that planning saw no
    // entry for it.
    if (found == declared.end()) return {id, std::nullopt};
    return {id, found->request};
}

// plan.items must be filled before this call, because removals are decided by comparing the
// orphaned ids with the items.
void note_planned_lock(project_apply::ProjectSkillPlan& plan, const lock::ProjectLock& lock,
                       const std::vector<std::string>& roots) {
    plan.expected_lock_entries = lock.skills;
    resolution::AffectedLockEntries affected = resolution::collect_affected_lock_entries(lock, roots);
    for (const std::string& id : affected.removed) {
        // If replacing root a orphans a and b while the plan's items hold a again, only b becomes
        // a removal.
        const bool placed_again =
            std::any_of(plan.items.begin(), plan.items.end(),
                        [&](const resolution::SelectedSkill& item) { return item.skill_id() == id; });
        if (!placed_again) plan.removals.push_back(id);
    }
    plan.retained_lock = std::move(affected.lock);
}

void reindex_after_apply(const service::PlumewiseService& service) {
    try {
        index::reindex_skills_directory(service.reindex_resources(), std::nullopt);
    } catch (const ServiceError& error) {
        // The apply is already done at this point, so a ServiceError ends as a warning and does
        // not turn the finished change into a failure.
        logging::warn("plumewise_core::http", "post-install reindex failed: {}", error.what());
    }
}

}  // namespace plumewise::core::http
