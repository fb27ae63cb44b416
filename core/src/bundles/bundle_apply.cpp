/*
 * Installs one bundle release into a project. It loads the project state and history, decides
 * whether there is anything to do, plans which member folders to install and remove, and hands
 * that plan to `commit_bundle_lifecycle`. The checks here run before the commit, so a refusal
 * leaves the plan unapplied. The state read at the start goes into the commit as `expected`, next
 * to the state that is to replace it.
 */
#include "plumewise/core/bundles/bundle_apply.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using lock::ProjectLock;
using lock::ProjectLockedBundleEntry;
using lock::ProjectLockedBundleMember;
using Kind = BundleInstallMode::Kind;

namespace {

// Returns a pointer into `lock.overrides`, or null when the skill has no override, so the lock
// must outlive the result and keep its overrides unchanged.
const lock::ProjectLockedPersonalOverride* personal_override(const ProjectLock& lock, std::string_view skill_id) {
    const auto found = std::find_if(lock.overrides.begin(), lock.overrides.end(),
                                    [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
    return found == lock.overrides.end() ? nullptr : &*found;
}

// With `required_only` set, an overridable member does not count as listed.
bool lists_member(const ProjectLockedBundleEntry& bundle, std::string_view skill_id, bool required_only) {
    return std::any_of(bundle.members.begin(), bundle.members.end(), [&](const ProjectLockedBundleMember& member) {
        return member.id == skill_id && (!required_only || !member.overridable);
    });
}

// The bundle's own entry is passed over by id. Without that, each of its members would look shared
// and none could be removed.
bool owned_by_other_bundle(const ProjectLock& lock, std::string_view bundle_id, std::string_view skill_id) {
    return std::any_of(lock.bundles.begin(), lock.bundles.end(), [&](const ProjectLockedBundleEntry& bundle) {
        return bundle.id != bundle_id && lists_member(bundle, skill_id, false);
    });
}

bool declared_directly(const manifest::ProjectManifest& manifest, const std::string& skill_id) {
    return manifest.dependencies && manifest.dependencies->entries.contains(skill_id);
}

bool something_at(const fs::path& path) {
    // `symlink_status` looks at the link itself, so a dangling link still counts as something in
    // the way.
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

/// Whether the member's folder already holds exactly the release's content.
bool already_in_place(const fs::path& skills_dir, const BundleMemberSource& member) {
    const fs::path folder = skills_dir / member.id;
    return something_at(folder) && model::content_digest_v2(folder) == member.digests.current;
}

bool matches_release(const ProjectLockedBundleEntry& installed, const BundleArchive& archive) {
    // The recorded digest may be in the current or the legacy form; either one counts as the same
    // release.
    return digest_matches_with_legacy(archive.release_digests, installed.digest);
}

bool declares_entry(const BundleDeclarations& declarations, const ProjectLockedBundleEntry& entry) {
    // Both version and artifact have to agree, so a lock entry whose declaration is gone or points
    // elsewhere is not treated as declared.
    const auto declared = declarations.bundles.find(entry.id);
    return declared != declarations.bundles.end() && declared->second.version == entry.version &&
           declared->second.artifact == entry.artifact;
}

/// The mode table: true for a no-op; a mode the project refuses throws.
bool is_noop(const BundleInstallMode& mode, const BundleArchive& archive, const ProjectLockedBundleEntry* installed,
             const ProjectBundleState& state, const fs::path& skills_dir) {
    const std::string& archive_id = archive.bundle.id;
    // Kept as a lambda so that member folders are hashed only after the cheaper tests pass, and so
    // that `installed` is dereferenced only where it is known not to be null.
    const auto intact = [&] { return bundle_members_intact(skills_dir, installed->members, state.lock); };
    switch (mode.kind) {
        case Kind::Add:
            // Add decides by the installed version alone and does not look at the member folders;
            // the other three modes do.
            return add_finds_release_installed(installed, archive);
        case Kind::Update:
            // The identity test comes first because `installed` was looked up by the archive's id.
            // For another bundle's artifact, a null there would say nothing about the requested
            // bundle.
            if (mode.bundle_id != archive_id) {
                throw ServiceError::invalid_operation("Bundle artifact identifies '" + archive_id +
                                                      "', not requested bundle '" + mode.bundle_id + "'");
            }
            if (installed == nullptr) {
                throw ServiceError::skill_not_found("Bundle '" + mode.bundle_id + "' is not installed");
            }
            // No version test is needed here, because the release digest is computed over the
            // version as well as the members.
            return matches_release(*installed, archive) && intact();
        case Kind::Declared:
            if (mode.bundle_id != archive_id) {
                throw ServiceError::invalid_operation("Declared bundle '" + mode.bundle_id +
                                                      "' does not match artifact identity '" + archive_id + "'");
            }
            // Unlike Update, a bundle that is not installed is no error here: the result is false
            // and the installation goes ahead.
            return installed != nullptr && installed->version == archive.bundle.version &&
                   matches_release(*installed, archive) && intact();
        case Kind::Locked:
            // The whole lock entry must equal the requested one and the project must declare it.
            // If just the declaration is missing, this is false and the commit's new state adds
            // it.
            return installed != nullptr && declares_entry(state.declarations, *mode.entry) && *installed == *mode.entry &&
                   intact();
    }
    return false;
}

// The parsed version is discarded; the call matters for its exception, which is turned into a
// validation error.
void check_semver(const std::string& version) {
    try {
        foundation::semver::Version::parse(version);
    } catch (const foundation::semver::SemverError& error) {
        throw ServiceError::validation("Bundle version '" + version + "' is not valid SemVer: " + error.what());
    }
}

/// The lock entry of the release; a Locked restore keeps the digests the lock recorded.
ProjectLockedBundleEntry new_lock_entry(const BundleArchive& archive, const BundleInstallMode& mode) {
    // Null except for Locked, where `mode.entry` must be set. Keeping the recorded digests means
    // that restoring a lock with legacy digests writes those same digests back instead of the
    // current ones.
    const ProjectLockedBundleEntry* given = mode.kind == Kind::Locked ? &*mode.entry : nullptr;
    ProjectLockedBundleEntry entry{.id = archive.bundle.id,
                                   .version = archive.bundle.version,
                                   .artifact = bundle_artifact_text(archive.bundle.id, archive.bundle.version),
                                   .digest = given ? given->digest : archive.release_digests.current,
                                   .members = {}};
    for (const auto& [id, member] : archive.members) {
        std::string digest = member.digests.current;
        if (given) {
            const std::string& member_id = id;
            const auto recorded = std::find_if(given->members.begin(), given->members.end(),
                                               [&](const ProjectLockedBundleMember& m) { return m.id == member_id; });
            if (recorded != given->members.end()) digest = recorded->digest;
        }
        entry.members.push_back({.id = id, .digest = std::move(digest), .overridable = member.overridable});
    }
    return entry;
}

// Works on its own copy of the state, so the caller's stays as it was read. The old entry with
// this id is dropped before the new one is appended: bundles a, b, c with a new release of a
// become b, c, a. The declaration is filled in first because the last step moves `entry` away.
ProjectBundleState new_state(ProjectBundleState state, ProjectLockedBundleEntry entry) {
    std::erase_if(state.lock.bundles, [&](const ProjectLockedBundleEntry& bundle) { return bundle.id == entry.id; });
    state.declarations.bundles[entry.id] = BundleDependency{.version = entry.version, .artifact = entry.artifact};
    state.lock.bundles.push_back(std::move(entry));
    return state;
}

}  // namespace

// The result points into `lock.bundles` and is null when the bundle is not installed; changing
// that vector can leave it dangling.
const ProjectLockedBundleEntry* installed_bundle_entry(const ProjectLock& lock, std::string_view bundle_id) {
    const auto found = std::find_if(lock.bundles.begin(), lock.bundles.end(),
                                    [&](const ProjectLockedBundleEntry& entry) { return entry.id == bundle_id; });
    return found == lock.bundles.end() ? nullptr : &*found;
}

// Refuses different contents under an installed version number. A null entry or another version
// passes. It has to run before the no-op decision, since Add compares versions and relies on this
// for the contents.
void check_installed_release_digest(const ProjectLockedBundleEntry* installed, const BundleArchive& archive) {
    if (installed != nullptr && installed->version == archive.bundle.version && !matches_release(*installed, archive)) {
        throw ServiceError::validation("Bundle release '" + installed->id + "@" + installed->version +
                                       "' is immutable: its contents differ from the installed digest");
    }
}

// False means nothing is installed and the add may go on, true means this version is already
// there, and another version throws with a pointer to the update command.
bool add_finds_release_installed(const ProjectLockedBundleEntry* installed, const BundleArchive& archive) {
    if (installed == nullptr) return false;
    if (installed->version != archive.bundle.version) {
        throw ServiceError::invalid_operation("Bundle '" + installed->id + "' is already installed at " +
                                              installed->version + "; use 'plumewise bundle update " + installed->id +
                                              " --from <artifact>'");
    }
    return true;
}

// Plans the folder changes without making them. Installs are archive members that have no personal
// override and are not already in place; removals are members of the installed release that
// nothing keeps any longer. Say the installed release has a, b, c and the new one a, d, while
// another bundle lists b. If a is already in place, the installs are d and the removals c.
BundleMemberChanges collect_bundle_member_changes(const BundleContext& context, const BundleArchive& archive,
                                                  const ProjectLockedBundleEntry* installed,
                                                  const manifest::ProjectManifest& manifest, const ProjectLock& lock) {
    const managed::ChangeGate gate(context.managed);
    BundleMemberChanges changes;
    for (const auto& [id, member] : archive.members) {
        if (personal_override(lock, id) != nullptr) continue;  // the user's own folder stays
        if (already_in_place(context.skills_dir, member)) continue;
        const managed::SkillChange change{
            .skill_id = id, .content_digest = member.digests.current, .skill_dir = member.path, .editable = false};
        // The first refusal ends planning, so no partial list of changes reaches the commit.
        if (std::optional<ServiceError> refusal = gate.refusal(change)) throw *refusal;
        changes.installs.push_back({.id = id, .source = member.path});
    }
    if (installed != nullptr) {
        for (const ProjectLockedBundleMember& member : installed->members) {
            // Any one of these four reasons is enough to leave the folder alone: the new release
            // has it, the user overrides it, another bundle lists it, or the manifest depends on
            // it directly.
            const bool kept = archive.members.contains(member.id) || personal_override(lock, member.id) != nullptr ||
                              owned_by_other_bundle(lock, installed->id, member.id) ||
                              declared_directly(manifest, member.id);
            if (!kept) changes.removals.push_back(member.id);
        }
    }
    // Ordering by id makes the plan independent of the order in which the lock lists members.
    std::sort(changes.installs.begin(), changes.installs.end(),
              [](const BundleMemberInstall& a, const BundleMemberInstall& b) { return a.id < b.id; });
    std::sort(changes.removals.begin(), changes.removals.end());
    return changes;
}

// True when each member has something at its folder and that matches the expected digest; an empty
// member list is therefore intact. The first mismatch ends the search.
bool bundle_members_intact(const fs::path& skills_dir, const std::vector<ProjectLockedBundleMember>& members,
                           const ProjectLock& lock) {
    for (const ProjectLockedBundleMember& member : members) {
        const lock::ProjectLockedPersonalOverride* override_entry = personal_override(lock, member.id);
        const bool required_somewhere = std::any_of(lock.bundles.begin(), lock.bundles.end(),
                                                    [&](const auto& bundle) { return lists_member(bundle, member.id, true); });
        // A personal override changes what the folder should hold, but only while no bundle
        // requires the member. With override digest X and member digest M, the folder must match X
        // if it is overridable wherever it is listed, and M as soon as one bundle lists it as
        // required.
        const std::string& expected = override_entry && !required_somewhere ? override_entry->digest : member.digest;
        const fs::path folder = skills_dir / member.id;
        // Content that cannot be hashed counts as not intact, so the caller goes on to install
        // instead of failing here.
        try {
            if (!something_at(folder) || !model::content_digest_matches(folder, expected)) return false;
        } catch (const ServiceError&) {
            return false;
        }
    }
    return true;
}

// Reads the archive and forwards it. The temporary lives until the inner call returns, which keeps
// the unpacked files available through the commit.
BundleInstallOutcome install_bundle_release(const BundleContext& context, const fs::path& archive_path,
                                            const BundleInstallMode& mode, project_state::WriterLease* supplied,
                                            const BundleCommitSeams& seams) {
    return install_bundle_release(context, read_bundle_archive(archive_path), archive_path, mode, supplied, seams);
}

BundleInstallOutcome install_bundle_release(const BundleContext& context, BundleArchive&& archive,
                                            const fs::path& archive_path, const BundleInstallMode& mode,
                                            project_state::WriterLease* supplied, const BundleCommitSeams& seams) {
    // `installed` below points into `expected.lock`, so this state must stay alive and unchanged
    // to the end; `new_state` therefore gets a copy.
    const ProjectBundleState expected = load_project_bundle_state(context.project_root);
    const BundleHistory history = load_bundle_history(context.project_root);
    const ProjectLockedBundleEntry* installed = installed_bundle_entry(expected.lock, archive.bundle.id);

    // Runs ahead of the no-op test, so a cached artifact that disagrees with the lock is refused
    // even when the project is already up to date.
    if (mode.kind == Kind::Locked) verify_locked_bundle_against_artifact(archive, *mode.entry);
    check_installed_release_digest(installed, archive);
    if (is_noop(mode, archive, installed, expected, context.skills_dir)) {
        // `installed` cannot be null here, because each path in `is_noop` that returns true has
        // ruled that out.
        return {.bundle_id = installed->id, .version = installed->version, .changed_skills = {}, .unchanged = true,
                .release_failure = std::nullopt};
    }
    // Reached only when there is work to do; a no-op returns above without the history, conflict
    // and SemVer checks.
    check_release_immutability(history, archive);
    check_bundle_member_conflicts(context.skills_dir, archive, installed, expected.manifest, expected.lock);
    BundleMemberChanges changes =
        collect_bundle_member_changes(context, archive, installed, expected.manifest, expected.lock);
    check_semver(archive.bundle.version);

    std::vector<std::string> changed_skills;
    // The ids are copied before `changes` is moved into the commit. Installs come first, then
    // removals, each group sorted.
    for (const BundleMemberInstall& install : changes.installs) changed_skills.push_back(install.id);
    changed_skills.insert(changed_skills.end(), changes.removals.begin(), changes.removals.end());

    const BundleCommit commit{
        .removals = std::move(changes.removals),
        .installs = std::move(changes.installs),
        .next = new_state(expected, new_lock_entry(archive, mode)),
        .expected = expected,
        .history = record_release(history, archive, archive_path, context.project_root),
        .takes_sources = true};
    const BundleCommitReport report = commit_bundle_lifecycle(context, commit, supplied, seams);
    // A release failure in the report is handed back as a value alongside the installed version,
    // not thrown here.
    return {.bundle_id = archive.bundle.id,
            .version = archive.bundle.version,
            .changed_skills = std::move(changed_skills),
            .unchanged = false,
            .release_failure = report.release_failure};
}

}  // namespace plumewise::core::bundles
