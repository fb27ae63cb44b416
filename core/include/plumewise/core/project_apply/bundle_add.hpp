#pragma once

// Adding a bundle release to a project from its archive: the checks that it is one, what the add
// would change (the preview that serves a dry run and the command's document), then the install.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_commit.hpp"
#include "plumewise/core/bundles/bundle_context.hpp"

namespace plumewise::core::project_apply {

/// The planned change of one bundle.
struct BundleAddPlan {
    std::string id;
    std::string target_revision;                  ///< the archive's version
    std::vector<std::string> changes;             ///< one entry per action, ascending
    std::vector<std::string> retained;            ///< member ids the change leaves as they are
    std::optional<std::string> current_revision;  ///< the installed version, none when not installed
};

struct BundleAddRequest {
    std::filesystem::path archive;  ///< the local archive
    std::string given;              ///< the artifact as the user named it, for the messages
    bool dry_run = false;
    /// The project the add goes into, opened only once the artifact proves a bundle, so that a
    /// wrong artifact is reported before anything about the project.
    std::function<bundles::BundleContext()> open_project;
};

struct BundleAddResult {
    BundleAddPlan plan;
    std::optional<bundles::BundleInstallOutcome> outcome;  ///< none for a dry run
};

/// Plans adding the bundle in `request.archive` to the project `request.open_project` gives, checked as the install
/// checks it, and installs it unless a dry run is asked (committing under `seams`). Throws
/// ServiceError Io "Bundle archive not found: {given}; ..." for an archive that is not there or
/// cannot be looked at; RequestRefusal "The artifact is not a plumewise bundle; ..." for another
/// archive; and the errors of reading the archive, of the release checks and of the install.
BundleAddResult add_bundle_release(const BundleAddRequest& request, const bundles::BundleCommitSeams& seams = {});

}  // namespace plumewise::core::project_apply
