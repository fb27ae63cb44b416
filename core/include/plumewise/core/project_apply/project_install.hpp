#pragma once

// `project install` as one operation: the project's bundles read and checked, the selected
// dependencies planned against skills.lock, then either only checked (a dry run) or applied under
// one writer lease that puts the bundles back first, with a journal of every file and folder it
// may touch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/project_apply/apply_seams.hpp"
#include "plumewise/core/project_apply/lifecycle_target.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// Where a test steps into a project install.
struct InstallSeams {
    std::function<void()> between_plan_and_lease;
    /// Under the lease, with the journal taken, where the bundles are put back.
    std::function<void()> after_bundle_restore;
    ApplySeams apply;
};

struct ProjectInstallRequest {
    manifest::ProjectLocation project;
    /// The skills folder the bundles are checked against, before the service exists.
    std::filesystem::path bundle_skills_dir;
    std::optional<std::vector<std::string>> only;
    std::optional<std::vector<std::string>> without;
    std::optional<std::uint32_t> depth;  ///< none: the manifest's
    bool offline = false;
    bool exactly_locked = false;  ///< --lock: install only what skills.lock records
    bool dry_run = false;
    /// Told when planning itself fails, before its error goes on.
    std::function<void()> planning_failed;
};

/// One bundle whose members were installed again, and whether its overrides needed nothing.
struct RestoredBundle {
    std::string id;
    std::string version;
    bool nothing_restored = true;
};

/// What an applied install did.
struct AppliedInstall {
    std::vector<std::string> installed;  ///< placed skills, in byte order
    std::vector<std::string> refreshed_repositories;
    std::vector<std::string> editable;
    std::vector<RestoredBundle> bundles;
    bool lock_only = false;
};

struct ProjectInstallResult {
    /// One per planned skill, by id: "unchanged" when it is installed at the resolved version
    /// with its content matching the resolved checksum, else "changed".
    std::vector<LifecycleTarget> targets;
    std::optional<AppliedInstall> applied;  ///< none for a dry run
};

/// Installs the project's selected dependencies and bundles; `service` gives the service when it
/// is first needed, after the bundles were read. Never reindexes. Throws RequestRefusal for an
/// unknown group; ServiceError: the bundles' errors, Config "Failed to load skill-project.toml:
/// {error}", "skill-project.toml validation failed: {problem}", "Failed to parse dependencies:
/// {error}", "Failed to load lock file: {error}", the plan's and the apply's, and Config "{error};
/// combined lifecycle recovery failed: {restore error}" when undoing a failed apply failed too,
/// leaving the lease's markers and the journal's backups for a person to inspect.
ProjectInstallResult install_project_skills(const ProjectInstallRequest& request,
                                            const std::function<service::PlumewiseService&()>& service,
                                            const InstallSeams& seams = {});

}  // namespace plumewise::core::project_apply
