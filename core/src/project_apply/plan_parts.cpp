/*
 * Shared steps for planning and finishing project changes: reading the lock tolerantly, converting
 * declarations and lock entries into the forms planners use, working out which skills a change
 * removes, and comparing an installed folder with its lock entry. The final step refreshes the
 * index and only logs the failures it handles, because the skills are already in place by then.
 */
#include "plumewise/core/project_apply/plan_parts.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/resolution/lock_pruning.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

// A missing lock and an unreadable one look the same to the caller, so this suits only callers
// that can go on without a lock.
std::optional<lock::ProjectLock> load_lock_or_none(const std::filesystem::path& project_root) {
    try {
        return lock::ProjectLock::load(project_root / model::kLockFileName);
    } catch (const std::exception&) {  // any failure, a missing file included
        return std::nullopt;
    }
}

// No lock gives empty facts. If an id occurs twice, `emplace` keeps the first entry.
resolution::LockedFacts locked_facts_of(const std::optional<lock::ProjectLock>& lock) {
    resolution::LockedFacts facts;
    if (!lock) return facts;
    for (const lock::ProjectLockedSkillEntry& entry : lock->skills) facts.emplace(entry.id, entry.resolved);
    return facts;
}

std::vector<placement::DependencyRequest> requests_of(const std::vector<resolution::ProjectDependency>& declared) {
    std::vector<placement::DependencyRequest> requests;
    for (const resolution::ProjectDependency& dependency : declared) requests.push_back(dependency.request);
    return requests;
}

ManifestExpectation expectation_of(const std::string& id, const std::vector<resolution::ProjectDependency>& declared) {
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const resolution::ProjectDependency& d) { return d.request.skill_id == id; });
    // An undeclared id yields an expectation without a request, which records that the manifest
    // held no declaration for it.
    if (found == declared.end()) return {id, std::nullopt};
    return {id, found->request};
}

// Records the full lock as the expected state, and as the retained lock what is left once the
// entries affected by `roots` are taken out. If `a` and `b` are affected and `b` is among the
// placed skills, only `a` becomes a removal.
void note_planned_lock(ProjectSkillPlan& plan, const lock::ProjectLock& lock, const std::vector<std::string>& roots,
                       std::span<const resolution::SelectedSkill> placed) {
    plan.expected_lock_entries = lock.skills;
    resolution::AffectedLockEntries affected = resolution::collect_affected_lock_entries(lock, roots);
    for (const std::string& id : affected.removed) {
        const bool placed_again = std::any_of(placed.begin(), placed.end(),
                                              [&](const resolution::SelectedSkill& item) { return item.skill_id() == id; });
        if (!placed_again) plan.removals.push_back(id);
    }
    plan.retained_lock = std::move(affected.lock);
}

// An editable skill matches when its installed folder and its source resolve to the same real
// path; other skills match by content digest. A missing checksum, a path that cannot be resolved
// or a `ServiceError` counts as no match.
bool installed_folder_matches(const std::string& id, const model::Origin& origin, const lock::ProjectLockedSkillEntry& entry,
                              const std::filesystem::path& skills_dir) {
    namespace fs = std::filesystem;
    try {
        const fs::path folder = project_state::resolve_skill_install_path(skills_dir, id).skill_dir;
        if (origin.is_editable_local()) {
            // Separate error codes are needed because a successful second call would clear the
            // error left by the first.
            std::error_code first;
            std::error_code second;
            const fs::path installed = fs::canonical(folder, first);
            const fs::path source = fs::canonical(origin.get_if<model::LocalOrigin>()->path, second);
            return !first && !second && installed == source;
        }
        return entry.resolved.checksum && model::content_digest_matches(folder, *entry.resolved.checksum);
    } catch (const ServiceError&) {
        return false;
    }
}

void reindex_after_apply(const service::PlumewiseService& service) {
    try {
        const index::ReindexOutcome outcome = index::reindex_skills_directory(service.reindex_resources(), std::nullopt);
        // Endpoint failures arrive inside the outcome, not as exceptions, so both forms have to be
        // handled to get logged.
        if (std::optional<std::string> failed = index::endpoint_failure_message(outcome)) {
            logging::warn("plumewise_core::http", "post-install reindex failed: {}", *failed);
        }
    } catch (const ServiceError& error) {
        logging::warn("plumewise_core::http", "post-install reindex failed: {}", error.what());
    }
}

}  // namespace plumewise::core::project_apply
