/*
 * Turns a personal override into an ordinary locked skill when the one bundle that owns it is
 * removed. promotion_candidates picks the overrides this applies to. promote_personal_override
 * then reads the override's folder and checks its dependencies against the lock, changing nothing,
 * and apply_promoted_override writes the gathered values into the manifest, lock and declarations
 * held in memory. Refusals come from the middle step, so they happen before the state is touched.
 */
#include "plumewise/core/bundles/override_promotion.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "plumewise/core/bundles/bundle_owners.hpp"
#include "plumewise/core/install/skill_dependencies.hpp"
#include "plumewise/core/lock/root_closure.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using placement::DependencyRequest;

namespace {

/// The first entry of `skills` (the lock's, const or not) with the id, or null.
template <typename Skills>
auto* locked_skill(Skills& skills, const std::string& id) {
    const auto found = std::find_if(skills.begin(), skills.end(),
                                    [&](const lock::ProjectLockedSkillEntry& entry) { return entry.id == id; });
    // The pointer reaches into the vector itself, so adding entries to `skills` afterwards can
    // leave it dangling.
    return found == skills.end() ? nullptr : &*found;
}

struct SkillNaming {
    std::string name;
    std::string version;
};

/// The frontmatter's name and version; a SKILL.md that does not parse names the override by its id.
SkillNaming read_naming(const fs::path& folder, const std::string& id) {
    // The read stays outside the try, so anything it throws reaches the caller; just a failure to
    // parse falls back to the id.
    const std::string text = model::read_outside_file(folder / model::kSkillFileName);
    try {
        model::SkillFrontmatter frontmatter = model::parse_skill_md(text);
        return {std::move(frontmatter.name), frontmatter.version.value_or("0.0.0")};
    } catch (const ServiceError&) {
        return {id, "0.0.0"};
    }
}

std::vector<DependencyRequest> declared_dependencies(const fs::path& folder, const std::string& id) {
    const fs::path manifest_path = folder / model::kProjectManifestFileName;
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
    // the loader instead of passing for "no dependencies".
    if (!fs::exists(fs::symlink_status(manifest_path, ignored))) return {};
    const std::string failure = "Failed to load personal override dependencies for '" + id + "': ";
    const manifest::ProjectManifest manifest =
        with_context(failure, [&] { return manifest::load_project_manifest(manifest_path); });
    // A rejected composition is rethrown as a config error whatever kind it was, with the
    // override's id in front.
    try {
        return install::reject_skill_manifest_composition(manifest, folder);
    } catch (const ServiceError& error) {
        throw ServiceError::config(failure + error.what());
    }
}

std::string refusal_prefix(const std::string& bundle_id, const std::string& id) {
    return "Cannot remove bundle '" + bundle_id + "': personal override '" + id + "' requires ";
}

/// Every skill the dependencies reach through the lock must itself be locked.
void require_locked_closure(const lock::ProjectLock& lock, const std::vector<DependencyRequest>& dependencies,
                            const std::string& prefix) {
    // Of entries sharing an id the first counts, as locked_skill finds it.
    lock::DependencyLists lists;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) lists.emplace(entry.id, entry.dependencies);
    std::vector<std::string> roots;
    for (const DependencyRequest& dependency : dependencies) roots.push_back(dependency.skill_id);
    std::vector<std::string> missing;
    for (const std::string& id : lock::dependency_closure(lists, roots)) {
        // Gaps are collected instead of thrown at the first one, so a single message names them
        // together. With a and b locked, and b depending on an unlocked c, the message names c.
        if (!lists.contains(id)) missing.push_back(id);
    }
    if (!missing.empty()) {
        throw ServiceError::invalid_operation(prefix + "dependencies missing from skills.lock: " +
                                              foundation::text::join(missing, ", "));
    }
}

// Compares the direct dependencies alone, because they are the ones that come with a requested
// origin. The first mismatch ends the check.
void require_compatible_origins(const fs::path& project_root, const lock::ProjectLock& lock,
                                const std::vector<DependencyRequest>& dependencies, const std::string& prefix) {
    for (const DependencyRequest& dependency : dependencies) {
        const lock::ProjectLockedSkillEntry* entry = locked_skill(lock.skills, dependency.skill_id);
        // Keeps the dereferences below valid without relying on the closure check having run
        // first.
        if (entry == nullptr) {
            throw ServiceError::invalid_operation(prefix + "'" + dependency.skill_id + "' missing from skills.lock");
        }
        const model::Origin locked = model::normalize_local_origin_path(entry->origin, project_root);
        if (!model::origins_equivalent(locked, dependency.origin, entry->resolved.version)) {
            throw ServiceError::invalid_operation(prefix + "'" + dependency.skill_id +
                                                  "' from an origin or version incompatible with skills.lock");
        }
    }
}

/// A legacy digest that still matches the folder is recorded again in the current form.
std::string current_digest(const fs::path& folder, const std::string& recorded) {
    // The match has to come first: a new digest taken from an edited folder would record the edits
    // as if they were the locked contents. On a mismatch the old digest stays, so the difference
    // can still be found.
    if (model::is_sha256_hex(recorded) && model::content_digest_matches(folder, recorded)) return model::content_digest_v2(folder);
    return recorded;
}

}  // namespace

std::vector<lock::ProjectLockedPersonalOverride> promotion_candidates(const lock::ProjectLock& lock,
                                                                      const std::string& bundle_id) {
    std::vector<lock::ProjectLockedPersonalOverride> candidates;
    for (const lock::ProjectLockedPersonalOverride& entry : lock.overrides) {
        const std::vector<BundleOwner> owners = bundle_owners(lock, entry.id);
        // An override owned by bundles a and b is no candidate when a is removed, since b still
        // owns it. One without an owner is passed over too.
        if (owners.size() == 1 && owners.front().bundle->id == bundle_id) candidates.push_back(entry);
    }
    return candidates;
}

PromotedOverride promote_personal_override(const fs::path& project_root, const lock::ProjectLock& lock,
                                           const lock::ProjectLockedPersonalOverride& candidate,
                                           const std::string& bundle_id) {
    const fs::path recorded(candidate.origin);
    // A relative origin is read from the project root, not from the process's working directory.
    const fs::path folder = recorded.is_absolute() ? recorded : project_root / recorded;
    const model::Origin origin =
        manifest::relativize_local_origin(model::LocalOrigin{.path = recorded, .editable = false}, project_root).origin;
    SkillNaming naming = read_naming(folder, candidate.id);

    const std::vector<DependencyRequest> dependencies = declared_dependencies(folder, candidate.id);
    const std::string prefix = refusal_prefix(bundle_id, candidate.id);
    // Presence is checked before origins, so a gap anywhere in the closure is reported ahead of an
    // origin mismatch.
    require_locked_closure(lock, dependencies, prefix);
    require_compatible_origins(project_root, lock, dependencies, prefix);
    std::vector<std::string> ids;
    for (const DependencyRequest& dependency : dependencies) ids.push_back(dependency.skill_id);

    return PromotedOverride{.id = candidate.id,
                            .origin = origin,
                            .name = std::move(naming.name),
                            .version = std::move(naming.version),
                            .digest = current_digest(folder, candidate.digest),
                            .dependencies = foundation::containers::sorted_unique(std::move(ids))};
}

void apply_promoted_override(ProjectBundleState& state, const PromotedOverride& promoted) {
    // `dependencies` is optional in the manifest and must exist before the entry below can be
    // written.
    if (!state.manifest.dependencies) state.manifest.dependencies.emplace();
    // Assignment replaces an entry already stored under this id, so the promoted origin wins.
    state.manifest.dependencies->entries[promoted.id] =
        manifest::DependencySpec{manifest::DependencySpec::Inline{.origin = promoted.origin, .groups = std::nullopt}};

    lock::ProjectLockedSkillEntry* entry = locked_skill(state.lock.skills, promoted.id);
    // An existing entry is reused, which keeps the lock from gaining a second one with the same
    // id. emplace_back may move the vector's elements, so the pointer is taken from its result.
    if (entry == nullptr) entry = &state.lock.skills.emplace_back(lock::ProjectLockedSkillEntry{.id = promoted.id});
    entry->origin = promoted.origin;
    entry->name = promoted.name;
    entry->resolved = lock::Resolved{.version = promoted.version, .commit_hash = std::nullopt, .checksum = promoted.digest};
    entry->dependencies = promoted.dependencies;
    // The skill is now a direct dependency of the manifest, so what the entry recorded about an
    // earlier place in the dependency tree is cleared.
    entry->depth = 0;
    entry->parent_skill = std::nullopt;
    entry->required_by.clear();

    std::vector<std::string>& roots = state.lock.covered_roots;
    // The id may already be a root when an existing entry was reused, and it should be listed
    // once.
    if (std::find(roots.begin(), roots.end(), promoted.id) == roots.end()) roots.push_back(promoted.id);
    // Without this the id would stay declared as an override and as a dependency at the same time.
    state.declarations.overrides.erase(promoted.id);
}

}  // namespace plumewise::core::bundles
