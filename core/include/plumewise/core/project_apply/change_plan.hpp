#pragma once

// The plan of a project change: the requested roots resolved with their dependencies, compared
// with skills.lock, the manifest and the installed folders, and labelled per root. Planning writes
// nothing; the plan carries what it read so that the apply can refuse a project that changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/install/new_source.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

/// One root a command asks for.
struct ChangeRequest {
    model::Origin origin;
    std::vector<std::string> groups;
    std::optional<std::string> expected_id;  ///< the id the skill must have; none: whatever it declares
    /// Named by the user just now, not by a manifest or lock entry (see ResolutionRoot).
    install::NewSource new_source = install::NewSource::None;
};

/// One root's change record, in root order.
struct PlannedChange {
    std::string id;
    std::string target_revision;
    /// Of "origin changed", "resolved content changed", "groups changed", "dependency ownership
    /// changed", in that order.
    std::vector<std::string> changes;
    std::vector<std::string> diagnostics;
    std::optional<std::string> current_revision;
    bool origin_changed = false;
    bool content_changed = false;

    friend bool operator==(const PlannedChange&, const PlannedChange&) = default;
};

/// A computed plan. `apply` holds the apply items: the nodes, the roots (`covered_roots`), the
/// manifest entries, the stale ids (`removals`), the lock snapshot, the root entries and the base
/// lock; all but the manifest entries and root entries are empty in an unchanged plan.
struct ProjectChangePlan {
    ProjectSkillPlan apply;
    std::vector<std::string> refreshed_repositories;
    bool lock_only = false;
    bool unchanged = false;
};

struct ClassifiedChanges {
    ProjectChangePlan plan;
    std::vector<PlannedChange> changes;
};

struct PlanningInput {
    std::vector<ChangeRequest> requests;
    std::uint32_t install_depth = 5;
    bool skip_transitive = false;
    std::filesystem::path skills_dir;
    std::filesystem::path lock_path;
    std::filesystem::path project_root;
    bool offline = false;
    /// Resolve through a throwaway service (unless offline), so that nothing is fetched into the
    /// real skills folder or content cache: for dry runs and first passes.
    bool isolated = false;
};

/// The facts of one resolved skill that the plan compares with the lock.
struct NodeFacts {
    std::string id;
    model::Origin origin = model::GitOrigin{};
    lock::Resolved resolved;
    std::vector<std::string> groups;
    std::vector<std::string> dependencies;
    std::vector<std::string> required_by;
    std::uint32_t depth = 0;

    static NodeFacts of(const resolution::SelectedSkill& skill);
};

/// Resolves and labels the requests. Throws ServiceError: Config "Failed to load lock file:
/// {error}", "Failed to load manifest: {error}", the dependency loader's text, the skip_transitive
/// refusal; the resolution's.
ClassifiedChanges classify_install_changes(const PlanningInput& input, service::PlumewiseService& service);

/// Whether the node is installed exactly as the lock records it; the folder is digested here, so
/// callers ask once per node.
bool node_verified(const NodeFacts& node, const lock::ProjectLock* lock, const std::filesystem::path& skills_dir,
                   const std::filesystem::path& project_root);

/// The change record of root `root_id`, requested by `request`, with one verified flag per node.
PlannedChange label_root(const ChangeRequest& request, const std::string& root_id, const std::vector<NodeFacts>& nodes,
                         const std::vector<bool>& verified, const lock::ProjectLock* lock,
                         const std::filesystem::path& project_root);

/// With skip_transitive on, the first node with dependencies fails the plan (ServiceError Config).
void check_skip_transitive(bool skip_transitive, const std::vector<NodeFacts>& nodes);

/// The `[tool.plumewise]` install depth and transitive switch; 5 and off without a tool table.
std::pair<std::uint32_t, bool> install_depth_settings(const manifest::ProjectManifest& manifest);

}  // namespace plumewise::core::project_apply
