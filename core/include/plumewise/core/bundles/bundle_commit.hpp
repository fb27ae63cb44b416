#pragma once

// Writing a planned bundle change into a project as one guarded step: under the writer lease the
// project is read again and compared with what the plan was built on, everything the change
// touches is backed up, and the backup is put back when any write fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

/// The operation a bundle commit names in the lease's recovery markers.
inline constexpr std::string_view kBundleLifecycleOperation = "bundle lifecycle";

/// One member folder to install: its id and its folder inside an opened archive.
struct BundleMemberInstall {
    std::string id;
    std::filesystem::path source;

    friend bool operator==(const BundleMemberInstall&, const BundleMemberInstall&) = default;
};

/// The member folders a change writes, both lists ascending by id.
struct BundleMemberChanges {
    std::vector<BundleMemberInstall> installs;
    std::vector<std::string> removals;

    friend bool operator==(const BundleMemberChanges&, const BundleMemberChanges&) = default;
};

/// Everything one commit writes, and the project state its plan was built on.
struct BundleCommit {
    std::vector<std::string> removals;
    std::vector<BundleMemberInstall> installs;
    ProjectBundleState next;
    ProjectBundleState expected;
    std::optional<BundleHistoryUpdate> history;
    /// The installs' folders are the commit's to move into place: an archive's extraction that
    /// goes when the install ends.
    bool takes_sources = false;
};

/// Where a test steps into a commit, to change or break the project as another process or a
/// failing disk would at that moment. Production code passes none.
struct BundleCommitSeams {
    std::function<void()> before_lease;          ///< after planning, before the writer lease is taken
    std::function<void()> before_history_write;  ///< after skills.lock is saved, before artifact and history
    std::function<void()> before_restore;        ///< after a write failed, before the backup is put back
    std::function<void()> before_release;        ///< before a lease the commit took is released
};

/// What a commit reports beside having written everything.
struct BundleCommitReport {
    /// Why the lease the commit took could not be released afterwards; the change stands.
    std::optional<std::string> release_failure;
};

/// Commits `commit` into the context's project under the writer lease ("bundle lifecycle"), or
/// under `supplied`, which must cover the same project and skills folder and stays with its
/// owner. Writes, in order: removed member folders, installed member folders (each staged and
/// renamed into place), skill-project.toml with its bundle tables, skills.lock, then the cached
/// artifact and the history. Throws ServiceError: the lease's errors; InvalidOperation "Bundle
/// state changed while the operation was prepared; retry" when the project differs from
/// `commit.expected`; the snapshot's errors, before anything is changed; a failed write's error
/// once the backup is back; Custom "Bundle operation failed: {error}; recovery also failed:
/// {error}; recovery inputs retained at {folder}" when even that fails, the lease (supplied or
/// not) then keeping its recovery markers. A lease that cannot be released after a failure adds
/// its reason to the error's text.
BundleCommitReport commit_bundle_lifecycle(const BundleContext& context, const BundleCommit& commit,
                                           project_state::WriterLease* supplied, const BundleCommitSeams& seams = {});

}  // namespace plumewise::core::bundles
