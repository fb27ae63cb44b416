/*
 * Decides whether a bundle release may be installed beside what the project already holds, and
 * throws on the first conflict. It checks first that no skill would lie inside another, then that
 * members being replaced or dropped carry no local edits, then each incoming member against
 * overrides, other bundles, individual roots and the folder on disk. The checks only read, so they
 * have to pass before anything is written. The root search and the edit check also serve bundle
 * removal.
 */
#include "plumewise/core/bundles/member_conflicts.hpp"

#include <algorithm>
#include <deque>
#include <set>

#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

bool has_personal_override(const lock::ProjectLock& lock, std::string_view skill_id) {
    return std::any_of(lock.overrides.begin(), lock.overrides.end(),
                       [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
}

const lock::ProjectLockedBundleMember* find_member(const lock::ProjectLockedBundleEntry& bundle, std::string_view skill_id) {
    const auto member = std::find_if(bundle.members.begin(), bundle.members.end(),
                                     [&](const lock::ProjectLockedBundleMember& m) { return m.id == skill_id; });
    return member == bundle.members.end() ? nullptr : &*member;
}

/// The member records of `skill_id` in the locked bundles other than `bundle_id`, in lock order.
/// Only member lists count here: a personal override alone makes no owner.
std::vector<const lock::ProjectLockedBundleMember*> other_owners(const lock::ProjectLock& lock, std::string_view bundle_id,
                                                           std::string_view skill_id) {
    std::vector<const lock::ProjectLockedBundleMember*> records;
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        // Skipped so that a bundle being updated does not conflict with its own older record.
        if (bundle.id == bundle_id) continue;
        if (const lock::ProjectLockedBundleMember* member = find_member(bundle, skill_id)) records.push_back(member);
    }
    return records;
}

bool declared_directly(const manifest::ProjectManifest& manifest, const std::string& skill_id) {
    return manifest.dependencies && manifest.dependencies->entries.contains(skill_id);
}

bool folder_exists(const fs::path& folder) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling link still counts as something
    // occupying the folder's place.
    return fs::exists(fs::symlink_status(folder, ignored));
}

[[noreturn]] void fail(const std::string& message) { throw ServiceError::invalid_operation(message); }

[[noreturn]] void fail_roots(const std::string& id, const std::vector<std::string>& roots) {
    fail("Skill '" + id + "' has conflicting contents required by individual root(s): " + foundation::text::join(roots, ", "));
}

[[noreturn]] void fail_owned_edit(const std::string& id) {
    fail("Skill '" + id +
         "' is locally modified; declare a permitted personal override or discard the edit before changing bundles");
}

/// The members the new release replaces or drops must not hold local edits that would be lost.
void check_replaced_members(const fs::path& skills_dir, const BundleArchive& archive,
                            const lock::ProjectLockedBundleEntry& installed, const manifest::ProjectManifest& manifest,
                            const lock::ProjectLock& lock) {
    for (const lock::ProjectLockedBundleMember& member : installed.members) {
        // The folder of an overridden member holds the override's contents, so comparing it with
        // the bundle's digest would report an edit that is not one.
        if (has_personal_override(lock, member.id)) continue;
        const auto kept = archive.members.find(member.id);
        // Contents that stay the same are not replaced. The legacy form of the digest is accepted
        // too, so an older lock entry does not look like a change.
        if (kept != archive.members.end() && digest_matches_with_legacy(kept->second.digests, member.digest)) continue;
        // Another bundle records this member as well, so its folder is not this bundle's alone. If
        // the release still carries it, check_incoming_member compares it with those owners.
        if (!other_owners(lock, installed.id, member.id).empty()) continue;
        if (declared_directly(manifest, member.id)) continue;
        // What is left would be replaced or dropped, so the folder must still match the digest the
        // lock recorded for it.
        ensure_member_not_modified(skills_dir, member.id, member.digest);
    }
}

// Goes from the records to the disk: override permission, other bundles' digests, the individual
// lock entry, then the folder. Later steps rely on earlier ones having passed.
void check_incoming_member(const fs::path& skills_dir, const BundleArchive& archive,
                           const lock::ProjectLockedBundleEntry* installed, const manifest::ProjectManifest& manifest,
                           const lock::ProjectLock& lock, const BundleMemberSource& member) {
    const std::string& id = member.id;
    const std::vector<std::string> roots = roots_requiring_skill(manifest, lock, id);
    const std::vector<const lock::ProjectLockedBundleMember*> owners = other_owners(lock, archive.bundle.id, id);

    if (has_personal_override(lock, id)) {
        // The incoming release and all other owning bundles must permit the override. With no
        // other owner all_of is true, so the release's own policy decides alone.
        const bool all_permit = member.overridable && std::all_of(owners.begin(), owners.end(), [](const auto* owner) {
                                    return owner->overridable;
                                });
        if (!all_permit) {
            fail("Bundle '" + archive.bundle.id + "' does not permit the personal override for '" + id + "'");
        }
        // Neither digests nor the folder are compared from here on, because the override's
        // contents take the place of the bundle's.
        return;
    }
    for (const lock::ProjectLockedBundleMember* owner : owners) {
        // One folder serves all owners, so two bundles can share a skill only if they agree on its
        // contents.
        if (!digest_matches_with_legacy(member.digests, owner->digest)) {
            fail("Skill '" + id + "' has conflicting contents required by another installed bundle");
        }
    }
    if (!roots.empty()) {
        const auto locked = std::find_if(lock.skills.begin(), lock.skills.end(),
                                         [&](const lock::ProjectLockedSkillEntry& entry) { return entry.id == id; });
        // The locked checksum is what the individual roots were resolved to. An entry without a
        // checksum cannot be compared here and is left to the folder check below.
        if (locked != lock.skills.end() && locked->resolved.checksum &&
            !digest_matches_with_legacy(member.digests, *locked->resolved.checksum)) {
            fail_roots(id, roots);
        }
    }

    const fs::path folder = skills_dir / id;
    // With no folder there is no local content to lose, and the records have already been found to
    // agree.
    if (!folder_exists(folder)) return;
    const DigestPair present = digest_pair_of(folder);
    const lock::ProjectLockedBundleMember* installed_member = installed ? find_member(*installed, id) : nullptr;
    // The order of the branches picks the message: roots first, then other bundles, then this
    // bundle's earlier version, and last a folder no bundle record explains. The comparison with
    // the roots uses the current digest form only.
    if (!roots.empty() && present.current != member.digests.current) {
        fail_roots(id, roots);
    } else if (!owners.empty()) {
        // The first owner can stand for all of them, since the loop above matched every owner's
        // digest against the release.
        if (!digest_matches_with_legacy(present, owners.front()->digest)) fail_owned_edit(id);
    } else if (installed_member != nullptr) {
        // Compared with the old record, not with the release, because an update may bring new
        // contents. With A recorded and B released, a folder still at A passes and one edited to C
        // is refused.
        if (!digest_matches_with_legacy(present, installed_member->digest)) fail_owned_edit(id);
    } else if (present.current != member.digests.current) {
        // No bundle record covers this folder, so it is accepted only if it already equals the
        // release.
        fail("Skill '" + id + "' already exists with different contents");
    }
}

/// The skills the project holds with the release installed: the individual ones, the members of
/// the other bundles and the release's own.
void check_members_apart(const BundleArchive& archive, const lock::ProjectLock& lock) {
    // The views point into the lock and the archive, which both outlive this call.
    std::vector<std::string_view> ids;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) ids.push_back(entry.id);
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        // The archive's own list stands in for the old one, so a member this release drops cannot
        // cause a refusal through this bundle.
        if (bundle.id == archive.bundle.id) continue;
        for (const lock::ProjectLockedBundleMember& member : bundle.members) ids.push_back(member.id);
    }
    for (const auto& entry : archive.members) ids.push_back(entry.first);
    model::refuse_skill_inside_skill(std::move(ids));
}

}  // namespace

// Runs a breadth-first search from each manifest dependency and keeps those that reach the skill.
// If the manifest lists a and b and a depends on c, asking for c gives a alone; asking for a gives
// a as well, since a root reaches itself.
std::vector<std::string> roots_requiring_skill(const manifest::ProjectManifest& manifest, const lock::ProjectLock& lock,
                                               std::string_view skill_id) {
    std::vector<std::string> roots;
    if (!manifest.dependencies) return roots;
    // Built once and used for all roots. The queued views point into it, so it must outlive the
    // search.
    const lock::ProjectDependencyView graph = dependency_map(lock);
    for (const auto& entry : manifest.dependencies->entries) {
        const std::string& root = entry.first;
        // Marks ids when they are queued, so a dependency cycle ends and a skill reached by two
        // paths is visited once.
        std::set<std::string_view> seen = {root};
        std::deque<std::string_view> pending = {root};
        bool reached = false;
        while (!pending.empty() && !reached) {
            const std::string_view current = pending.front();
            pending.pop_front();
            reached = current == skill_id;
            const auto next = graph.dependencies.find(current);
            // A skill without an entry in the graph is a leaf; the loop condition still sees
            // `reached` after the continue.
            if (next == graph.dependencies.end()) continue;
            for (const std::string& dependency : next->second) {
                if (seen.insert(dependency).second) pending.push_back(dependency);
            }
        }
        if (reached) roots.push_back(root);  // the manifest's map gives ascending order
    }
    return roots;
}

// Throws when the folder exists and no longer matches `digest`. A missing folder passes, because
// there is no edit to lose.
void ensure_member_not_modified(const fs::path& skills_dir, const std::string& skill_id, std::string_view digest) {
    const fs::path folder = skills_dir / skill_id;
    if (folder_exists(folder) && !model::content_digest_matches(folder, digest)) {
        fail("Skill '" + skill_id + "' is locally modified; Plumewise will not replace or delete it");
    }
}

void check_bundle_member_conflicts(const fs::path& skills_dir, const BundleArchive& archive,
                                   const lock::ProjectLockedBundleEntry* installed,
                                   const manifest::ProjectManifest& manifest, const lock::ProjectLock& lock) {
    check_members_apart(archive, lock);
    // A first installation has no earlier members, so there is nothing to replace or drop.
    if (installed != nullptr) check_replaced_members(skills_dir, archive, *installed, manifest, lock);
    for (const auto& entry : archive.members) {
        check_incoming_member(skills_dir, archive, installed, manifest, lock, entry.second);
    }
}

}  // namespace plumewise::core::bundles
