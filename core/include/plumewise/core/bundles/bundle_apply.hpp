#pragma once

// Laying a verified bundle release over a project: the decision whether anything is to be done,
// the refusals that keep releases immutable and local edits safe, the member folders to write,
// and the new manifest, lock and history entries handed to the commit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_commit.hpp"
#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

/// What a caller asks of an install.
struct BundleInstallMode {
    enum class Kind {
        Add,       ///< install a bundle that is not installed, or confirm the same release
        Update,    ///< replace the release of the installed bundle `bundle_id`
        Declared,  ///< install what the manifest declares under `bundle_id`
        Locked,    ///< restore `entry` exactly as the lock records it
    };
    Kind kind = Kind::Add;
    std::string bundle_id;
    std::optional<lock::ProjectLockedBundleEntry> entry;

    static BundleInstallMode add() { return {}; }
    static BundleInstallMode update(std::string bundle_id) { return {Kind::Update, std::move(bundle_id), {}}; }
    static BundleInstallMode declared(std::string bundle_id) { return {Kind::Declared, std::move(bundle_id), {}}; }
    static BundleInstallMode locked(lock::ProjectLockedBundleEntry entry) { return {Kind::Locked, {}, std::move(entry)}; }
};

struct BundleInstallOutcome {
    std::string bundle_id;
    std::string version;
    std::vector<std::string> changed_skills;  ///< installed members by id, then removed members by id
    bool unchanged = false;                   ///< nothing was to be done: no lease, nothing written
    std::optional<std::string> release_failure;  ///< the change stands, but its lease was not released
};

/// Installs the release in the archive at `archive_path` into the context's project as `mode`
/// asks, committing under `supplied` when given. A no-op takes no lease, writes nothing and asks
/// no gate. Throws ServiceError: the archive's, loaders', conflict check's, gate's and commit's
/// errors; Validation "Bundle release '{id}@{version}' is immutable: its contents differ from the
/// installed digest" / "... from the previously known digest", "Bundle version '{version}' is not
/// valid SemVer: {reason}"; InvalidOperation and SkillNotFound for a mode the project refuses.
BundleInstallOutcome install_bundle_release(const BundleContext& context, const std::filesystem::path& archive_path,
                                            const BundleInstallMode& mode, project_state::WriterLease* supplied,
                                            const BundleCommitSeams& seams = {});

/// install_bundle_release of the release `archive`, already read from `archive_path` (the add's
/// preview read it), so that the archive is extracted once. The install takes the archive: the
/// member folders it installs are moved out of the extraction where it shares the skills
/// folder's file system.
BundleInstallOutcome install_bundle_release(const BundleContext& context, BundleArchive&& archive,
                                            const std::filesystem::path& archive_path, const BundleInstallMode& mode,
                                            project_state::WriterLease* supplied, const BundleCommitSeams& seams = {});

/// The member folders installing `archive` writes: every member whose folder does not already
/// hold its content (personal overrides stay), each allowed by the managed gate first; and the
/// members of `installed` (may be null) the release drops that nothing else keeps. Throws
/// ServiceError: the gate's refusal, a digest failure.
BundleMemberChanges collect_bundle_member_changes(const BundleContext& context, const BundleArchive& archive,
                                                  const lock::ProjectLockedBundleEntry* installed,
                                                  const manifest::ProjectManifest& manifest,
                                                  const lock::ProjectLock& lock);

/// True when every member folder still holds what the lock expects of it: its personal override,
/// where one stands and no bundle requires the member, else the member's digest. A missing or
/// unreadable folder is not intact.
bool bundle_members_intact(const std::filesystem::path& skills_dir,
                           const std::vector<lock::ProjectLockedBundleMember>& members, const lock::ProjectLock& lock);

/// The lock's first entry of the bundle `bundle_id`, or null.
const lock::ProjectLockedBundleEntry* installed_bundle_entry(const lock::ProjectLock& lock, std::string_view bundle_id);

/// Refuses an archive that carries the installed version under another digest: ServiceError
/// Validation "Bundle release '{id}@{version}' is immutable: its contents differ from the
/// installed digest". Null `installed` passes.
void check_installed_release_digest(const lock::ProjectLockedBundleEntry* installed, const BundleArchive& archive);

/// Whether adding `archive` finds its release installed already (the digest checked before).
/// Throws ServiceError InvalidOperation "Bundle '{id}' is already installed at {version}; use
/// 'plumewise bundle update {id} --from <artifact>'" for another installed version.
bool add_finds_release_installed(const lock::ProjectLockedBundleEntry* installed, const BundleArchive& archive);

}  // namespace plumewise::core::bundles
