/*
 * Works out which member skills the project's bundles bring in, and rejects an install in which
 * they clash. `bundle_members_for_install` loads the shared bundle state and takes one of two
 * paths: locked bundles are verified against their artifacts, while declared bundles are simulated
 * one after another on a copy of the lock. Both paths read archives and yield flat records of
 * bundle id, member id, digest and overridable flag. `check_individual_bundle_members` later holds
 * individually selected skills against such records. The functions report problems by throwing and
 * write no lock here.
 */
#include "plumewise/core/project_apply/install_bundles.hpp"

#include <utility>

#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/resolution/locked_digest.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using lock::ProjectLockedBundleEntry;

// The recorded artifact path is resolved against the project root first, so a lock entry and a
// declaration reach their archive by the same route.
bundles::BundleArchive read_archive(const fs::path& project_root, const std::string& recorded) {
    return bundles::read_bundle_archive(bundles::resolve_restorable_bundle_artifact(project_root, recorded));
}

// Appends to what earlier bundles left in `records`. The same member id may therefore appear once
// per bundle, which is why each record also carries the bundle id.
void add_locked_members(std::vector<BundleMemberRecord>& records, const ProjectLockedBundleEntry& entry) {
    for (const lock::ProjectLockedBundleMember& member : entry.members) {
        records.push_back({entry.id, member.id, member.digest, member.overridable});
    }
}

std::vector<BundleMemberRecord> locked_members(const bundles::SharedProjectBundleState& state, const fs::path& project_root,
                                               const fs::path& skills_dir) {
    std::vector<BundleMemberRecord> records;
    for (const ProjectLockedBundleEntry& entry : state.lock->bundles) {
        const bundles::BundleArchive archive = read_archive(project_root, entry.artifact);
        // The archive is matched with its lock entry before the entry's digests are copied into
        // records, so the records describe content that the artifact really holds.
        bundles::verify_locked_bundle_against_artifact(archive, entry);
        bundles::check_bundle_member_conflicts(skills_dir, archive, &entry, *state.manifest, *state.lock);
        add_locked_members(records, entry);
    }
    return records;
}

/// The lock entry installing `archive` from `artifact` would record.
ProjectLockedBundleEntry entry_of(const bundles::BundleArchive& archive, const std::string& artifact) {
    // Digests come from the archive's current release, not from any earlier lock entry, so a
    // declared bundle is recorded with the content it would install now.
    ProjectLockedBundleEntry entry{.id = archive.bundle.id,
                                   .version = archive.bundle.version,
                                   .artifact = artifact,
                                   .digest = archive.release_digests.current,
                                   .members = {}};
    for (const auto& [id, member] : archive.members) {
        entry.members.push_back({.id = id, .digest = member.digests.current, .overridable = member.overridable});
    }
    return entry;
}

/// Each declared bundle is checked against a lock that already holds the ones before it, as the
/// apply will install them one after the other; that lock is never written.
std::vector<BundleMemberRecord> declared_members(const bundles::SharedProjectBundleState& state, const fs::path& project_root,
                                                 const fs::path& skills_dir) {
    std::vector<BundleMemberRecord> records;
    if (state.declarations.bundles.empty()) return records;
    lock::ProjectLock lock = *state.lock;
    for (const auto& [id, declared] : state.declarations.bundles) {
        const bundles::BundleArchive archive = read_archive(project_root, declared.artifact);
        // The manifest key must equal the id inside the archive. A key `tools` whose artifact
        // identifies itself as `utils` stops here, before it can take another bundle's place in
        // the simulated lock.
        if (archive.bundle.id != id) {
            throw ServiceError::invalid_operation("Declared bundle '" + id + "' does not match artifact identity '" +
                                                        archive.bundle.id + "'");
        }
        // `installed` is used only before the erase and push_back below, because changing that
        // list can invalidate pointers into it.
        const ProjectLockedBundleEntry* installed = bundles::installed_bundle_entry(lock, id);
        bundles::check_bundle_member_conflicts(skills_dir, archive, installed, *state.manifest, lock);
        ProjectLockedBundleEntry entry = entry_of(archive, declared.artifact);
        add_locked_members(records, entry);
        // Replaces the bundle's old entry instead of adding a second one. With A and B declared in
        // that order, B is checked against a lock holding the new A, not the A that was installed
        // before.
        std::erase_if(lock.bundles, [&](const ProjectLockedBundleEntry& bundle) { return bundle.id == entry.id; });
        lock.bundles.push_back(std::move(entry));
    }
    return records;
}

}  // namespace

std::vector<BundleMemberRecord> bundle_members_for_install(const fs::path& project_root, const fs::path& skills_dir,
                                                           bool exactly_locked) {
    const bundles::SharedProjectBundleState state = bundles::load_shared_project_bundle_state(project_root);
    return exactly_locked ? locked_members(state, project_root, skills_dir) : declared_members(state, project_root, skills_dir);
}

// A skill may be both selected individually and shipped in a bundle only if the member is
// overridable or the digests match. When two bundles ship the same non-overridable member, the
// skill has to match both records.
void check_individual_bundle_members(const std::vector<resolution::SelectedSkill>& nodes,
                                     const std::vector<BundleMemberRecord>& members) {
    for (const resolution::SelectedSkill& node : nodes) {
        for (const BundleMemberRecord& member : members) {
            if (member.member_id != node.skill_id() || member.overridable) continue;
            if (!resolution::locked_digest_matches(node, member.member_digest)) {
                throw ServiceError::config("individual skill '" + member.member_id +
                                           "' conflicts with member content from bundle '" + member.bundle_id + "'");
            }
        }
    }
}

}  // namespace plumewise::core::project_apply
