/*
 * Installs one skill into a project for a served request. The skill's id is checked against the
 * lock and the declared dependencies as soon as it is known, then the origin is resolved, the
 * outcome becomes a plan, and the plan is applied and the index refreshed. When the origin does
 * not name its skill, a scratch resolution finds the id first, so a repeated install is refused
 * before the real resolution runs.
 */
#include "plumewise/core/project_apply/served_install.hpp"

#include <algorithm>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/project_apply/plan_parts.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/resolution/scratch_resolution.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

namespace {

using resolution::ResolutionOutcome;
using resolution::ResolutionRoot;

void refuse_installed(const ServedProjectView& project, const std::string& id) {
    ensure_skill_not_installed(project.lock, requests_of(project.declared), id);
}

// The returned reference points into the outcome, so a caller that moves the outcome away must
// copy the id first.
const std::string& first_root(const ResolutionOutcome& outcome) {
    if (outcome.root_ids.empty()) throw ServiceError::validation("install resolved no skill");
    return outcome.root_ids.front();
}

ProjectSkillPlan install_plan(ResolutionOutcome outcome, const std::string& id, const ServedInstallRequest& request) {
    ProjectSkillPlan plan;
    plan.items = std::move(outcome.selected);
    plan.covered_roots = {id};
    plan.manifest_updates = {{.origin = request.origin, .skill_id = id, .groups = request.groups}};
    plan.manifest_expectations = {expectation_of(id, request.project.declared)};
    // This reads covered_roots and items, so both must be filled in before it. Without a lock
    // there is nothing to note.
    if (request.project.lock) note_planned_lock(plan, *request.project.lock, plan.covered_roots, plan.items);
    return plan;
}

}  // namespace

// Either record is enough to refuse: a covered root in the lock or a declaration in the manifest.
// The lock's full list of skills is not consulted, so an id listed there without being a covered
// root does not count as installed.
void ensure_skill_not_installed(const std::optional<lock::ProjectLock>& lock,
                                std::span<const placement::DependencyRequest> declared, std::string_view skill_id) {
    const bool covered =
        lock && std::find(lock->covered_roots.begin(), lock->covered_roots.end(), skill_id) != lock->covered_roots.end();
    const bool declared_already = std::any_of(declared.begin(), declared.end(),
                                              [&](const placement::DependencyRequest& d) { return d.skill_id == skill_id; });
    if (covered || declared_already) throw RequestRefusal("Skill '" + std::string(skill_id) + "' is already installed");
}

// An install resolves exactly one root, and locked stays empty because no earlier version is to be
// held on to.
std::vector<ResolutionRoot> single_install_root(model::Origin origin, std::vector<std::string> groups,
                                                std::optional<std::string> skill_id) {
    std::vector<ResolutionRoot> roots;
    roots.push_back({.origin = std::move(origin),
                     .groups = std::move(groups),
                     .skill_id = std::move(skill_id),
                     .locked = std::nullopt});
    return roots;
}

ServedInstallResult install_served_skill(const ServedInstallRequest& request, const std::filesystem::path& project_root,
                                         service::PlumewiseService& service, const AddSeams& seams) {
    std::optional<std::string> known_id;
    // Only a repository origin can supply the id up front; for other origins known_id stays empty
    // and the probe below has to find it.
    if (const auto* repository = request.origin.get_if<model::RepositoryOrigin>()) known_id = repository->skill;
    if (known_id) refuse_installed(request.project, *known_id);
    const std::vector<ResolutionRoot> roots = single_install_root(request.origin, request.groups, known_id);
    if (!known_id) {
        // The probe runs in a scratch service, and its outcome is used for nothing but the id.
        const ResolutionOutcome probe = resolution::resolve_in_scratch_service(roots, service, {}, request.project.depth);
        refuse_installed(request.project, first_root(probe));
    }

    ResolutionOutcome outcome = resolution::run_resolution(roots, service, {}, request.project.depth, false);
    // A copy, because outcome is moved into the plan further down.
    const std::string id = first_root(outcome);
    // Checked again because this id comes from the resolution that will really be installed.
    refuse_installed(request.project, id);
    const auto root = std::find_if(outcome.selected.begin(), outcome.selected.end(),
                                   [&](const resolution::SelectedSkill& skill) { return skill.skill_id() == id; });
    // The version is read from the root's own entry, so an outcome that names a root without
    // selecting it cannot go further.
    if (root == outcome.selected.end()) throw ServiceError::validation("install root was not prepared");
    // Taken before the move of outcome, which would leave root pointing at an item that is no
    // longer there.
    const std::string resolved_version = root->resolved().version;

    ProjectSkillPlan plan = install_plan(std::move(outcome), id, request);
    // The test seam sits after planning and before the apply, where another writer could step in.
    if (seams.between_plan_and_apply) seams.between_plan_and_apply();
    apply_project_plan(std::move(plan), service, project_root, nullptr, seams.apply);
    reindex_after_apply(service);
    return {id, resolved_version};
}

}  // namespace plumewise::core::project_apply
