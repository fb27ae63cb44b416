/*
 * Replaces a bundle-owned skill with the user's own folder and records that in skill-project.toml
 * and skills.lock. prepare_bundle_override checks the request and works out what would change.
 * declare_bundle_override starts from that result, takes a snapshot of the declarations and lock,
 * and hands run_member_change two steps: a recheck, which reloads the state and compares it with
 * the snapshot, and a change, which stages the folder and edits both files. The steps share the
 * `current` state, so the change depends on the recheck having filled it.
 */
#include "plumewise/core/bundles/bundle_override.hpp"

#include <algorithm>
#include <system_error>

#include "bundles/guarded_change.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/bundle_owners.hpp"
#include "plumewise/core/bundles/skill_staging.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

/// The failure texts of one reading of the declarations and the lock.
struct StateReading {
    std::string_view declarations;
    std::string_view lock;
};
constexpr StateReading kFirstReading{"Failed to load bundle declarations: ", "Failed to load skills.lock: "};
// Used by the recheck, so the message shows whether reading failed while preparing or on the later
// reload.
constexpr StateReading kReadingUnderLease{"Failed to reload bundle declarations: ",
                                          "Failed to reload skills.lock before override: "};

/// The declarations and the lock, which must exist: an override needs an installed bundle.
BundleLockState read_override_state(const BundleContext& context, const StateReading& reading) {
    // The lock is read first, so a project lacking both files is told about skills.lock.
    BundleLockState state;
    with_context(reading.lock, [&] { state.lock = lock::ProjectLock::load(context.project_root / model::kLockFileName); });
    state.declarations = toml::read_error_as(ServiceError::Kind::Config, reading.declarations, [&] {
        return deserialize_bundle_declarations(model::read_text_file(context.project_root / model::kProjectManifestFileName));
    });
    return state;
}

/// The source folder, canonical, once it is known to hold a SKILL.md.
fs::path override_source(const std::string& skill_id, const fs::path& source) {
    // With an error code, a source folder that doesn't exist yields false instead of a filesystem
    // exception, and so gets the same message as one without SKILL.md.
    std::error_code error;
    if (!fs::is_regular_file(source / model::kSkillFileName, error)) {
        throw ServiceError::validation("Personal override '" + skill_id + "' must contain SKILL.md");
    }
    // Resolves links and relative parts, so the origin recorded later doesn't depend on the
    // working directory.
    fs::path canonical = fs::canonical(source, error);
    model::throw_if_failed(error);
    return canonical;
}

// The result is never empty, because a skill without owners is refused. Callers rely on this when
// they take the first digest.
std::vector<BundleOwner> permitting_owners(const lock::ProjectLock& lock, const std::string& skill_id) {
    std::vector<BundleOwner> owners = bundle_owners(lock, skill_id);
    if (owners.empty()) {
        throw ServiceError::invalid_operation("Skill '" + skill_id + "' is not owned by an installed bundle");
    }
    // One owner that forbids overrides is enough to refuse: if bundle A permits it and bundle B
    // does not, the skill can't be overridden, since both share the one installed folder.
    if (std::any_of(owners.begin(), owners.end(), [](const BundleOwner& owner) { return !owner.member->overridable; })) {
        throw ServiceError::invalid_operation(
            "Every bundle owning '" + skill_id + "' must permit a personal override; its maker permits one with "
            "`overridable = true` under `[bundle.members.\"" + skill_id + "\"]` in the bundle's skill-project.toml "
            "and builds a new release");
    }
    return owners;
}

/// What the member's folder may hold now: the override's digest where one is declared and
/// locked alike, else the owners' packaged digests.
std::vector<std::string> current_digests(const BundleLockState& state, const std::string& skill_id,
                                         const std::vector<std::string>& packaged) {
    // The manifest and the lock must tell the same story. Declared and locked with equal origins
    // gives the one locked digest; neither gives the packaged digests. An entry on one side only,
    // or origin /x declared against /y locked, is a Config error.
    const auto declared = state.declarations.overrides.find(skill_id);
    const lock::ProjectLockedPersonalOverride* locked = locked_personal_override(state.lock, skill_id);
    const bool is_declared = declared != state.declarations.overrides.end();
    if (is_declared && locked != nullptr && declared->second.origin == locked->origin) return {locked->digest};
    if (!is_declared && locked == nullptr) return packaged;
    throw ServiceError::config("Personal override '" + skill_id + "' is inconsistent between the Manifest and Lock");
}

void refuse_local_edits(const fs::path& folder, const std::string& skill_id, const std::vector<std::string>& current) {
    std::error_code ignored;
    // An absent folder holds no edits to lose. symlink_status looks at the link itself, so a
    // dangling link counts as present and goes on to the digest comparison.
    if (!fs::exists(fs::symlink_status(folder, ignored))) return;
    // Matching any one accepted digest is enough, as the list can hold one entry per owner.
    const bool matches = std::any_of(current.begin(), current.end(),
                                     [&](const std::string& digest) { return model::content_digest_matches(folder, digest); });
    if (!matches) {
        throw ServiceError::invalid_operation("Skill '" + skill_id +
                                              "' is locally modified; Plumewise will not discard those edits while "
                                              "setting an override");
    }
}

[[noreturn]] void fail_source_changed(const std::string& skill_id) {
    throw ServiceError::invalid_operation("Personal override source for '" + skill_id +
                                          "' changed while the operation was prepared; retry");
}

// The comparison covers the whole collections, not just the skill being overridden, so a change to
// another bundle or skill in the meantime also makes the operation stop and ask for a retry.
bool same_ownership(const BundleLockState& now, const BundleLockState& prepared) {
    return now.lock.bundles == prepared.lock.bundles && now.lock.overrides == prepared.lock.overrides &&
           now.lock.skills == prepared.lock.skills && now.lock.covered_roots == prepared.lock.covered_roots &&
           now.declarations == prepared.declarations;
}

}  // namespace

BundleOverrideResult prepare_bundle_override(const BundleContext& context, const std::string& skill_id,
                                             const fs::path& source) {
    model::validate_skill_id(skill_id);
    const fs::path canonical = override_source(skill_id, source);
    const DigestPair digests = digest_pair_of(canonical);
    // The gate is given the digest and folder of the proposed content, and is asked before the
    // project's own state is read.
    managed::managed_gate_check_change(
        context.managed,
        {.skill_id = skill_id, .content_digest = digests.current, .skill_dir = canonical, .editable = false});

    const BundleLockState state = read_override_state(context, kFirstReading);
    std::vector<std::string> packaged;
    // Copies one digest per owner, so a skill shared by two bundles gives two entries, normally
    // equal.
    for (const BundleOwner& owner : permitting_owners(state.lock, skill_id)) packaged.push_back(owner.member->digest);
    // After this check the first packaged digest can stand for all owners, which the use of
    // current.front() below depends on.
    if (model::has_conflicting_digests(packaged)) {
        throw ServiceError::invalid_operation("Bundle owners of '" + skill_id + "' disagree on packaged contents");
    }
    const std::vector<std::string> current = current_digests(state, skill_id, packaged);
    refuse_local_edits(context.skills_dir / skill_id, skill_id, current);

    // The recorded origin is not compared: the same content from another folder changes nothing.
    const bool declared = state.declarations.overrides.contains(skill_id);
    // Nothing changes only if an override is already declared and the source matches its locked
    // digest. Without a declaration the result is a change even when the source equals the
    // packaged content, because the manifest and lock entries still have to be written.
    const bool changed = !(declared && digest_matches_with_legacy(digests, current.front()));
    BundleOverrideResult result{.id = skill_id,
                                .changes = {},
                                .retained = {},
                                .current_revision = current.front(),
                                .target_revision = digests.current,
                                .changed = changed};
    if (changed) result.changes = {"content", "manifest", "lock"};
    return result;
}

BundleOverrideOutcome declare_bundle_override(const BundleContext& context, const std::string& skill_id,
                                              const fs::path& source, const BundleOverrideSeams& seams) {
    // The result carries digests but not the state they were judged against, so the source and the
    // project files are read again below.
    const BundleOverrideResult prepared = prepare_bundle_override(context, skill_id, source);
    if (!prepared.changed) return {.changed = false, .release_failure = std::nullopt};
    model::validate_skill_id(skill_id);
    const fs::path canonical = override_source(skill_id, source);
    const std::string digest = model::content_digest_v2(canonical);
    // Both sides are content_digest_v2 values, so a difference means the source was edited after
    // the preparation hashed it.
    if (digest != prepared.target_revision) fail_source_changed(skill_id);
    // This snapshot is what the recheck compares against. The call after it is made only for its
    // refusals; the owners it returns are dropped.
    const BundleLockState planned = read_override_state(context, kFirstReading);
    permitting_owners(planned.lock, skill_id);

    if (seams.before_lease) seams.before_lease();
    BundleLockState current;
    const MemberChange change{
        .operation = kBundleOverrideOperation,
        .failure_prefix = "Override failed: ",
        .recheck =
            [&] {
                // Reloaded rather than reused, because the change step edits this object and
                // writes it out.
                current = read_override_state(context, kReadingUnderLease);
                if (!same_ownership(current, planned)) {
                    throw ServiceError::invalid_operation("Ownership for '" + skill_id +
                                                          "' changed while the override was being prepared; retry");
                }
                // The source lies outside the project's own files, so it is hashed once more just
                // before its content is copied and this digest goes into the lock.
                if (model::content_digest_v2(canonical) != digest) fail_source_changed(skill_id);
            },
        .change =
            [&] {
                stage_skill_copy(project_state::resolve_skill_install_path(context.skills_dir, skill_id), canonical);
                // Assignment by key replaces an earlier origin for the same skill or adds a new
                // entry.
                current.declarations.overrides[skill_id] = BundleOverrideDeclaration{.origin = canonical.string()};
                // The lock keeps overrides in a list, so the old entry has to go before the new
                // one is appended; otherwise a second override of a skill would leave two entries
                // with one id. The origin written here is the same text as in the declaration,
                // which current_digests requires on the next run.
                std::erase_if(current.lock.overrides,
                              [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
                current.lock.overrides.push_back({.id = skill_id, .origin = canonical.string(), .digest = digest});
                edit_bundle_declarations(context.project_root / model::kProjectManifestFileName,
                                         current.declarations.bundles, current.declarations.overrides);
                if (seams.before_lock_save) seams.before_lock_save();
                save_project_lock(current.lock, context.project_root / model::kLockFileName);
            },
        .before_release = seams.before_release};
    // The steps capture locals by reference, so they have to run before this function returns. A
    // release failure is handed back beside changed = true, not thrown from here.
    return {.changed = true,
            .release_failure = run_member_change(context.project_root, context.skills_dir, skill_id, change)};
}

}  // namespace plumewise::core::bundles
