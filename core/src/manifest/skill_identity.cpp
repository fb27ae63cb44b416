/*
 * Works out a skill's id, version and dependencies from the frontmatter of SKILL.md and an
 * optional skill-project.toml beside it. Values declared in the manifest override the frontmatter
 * for identity, while for dependencies the frontmatter list comes first and the manifest fills in
 * when that is empty. The overloads narrow down to one that can skip the manifest lookup, and the
 * id is validated there. Both files are read with links refused.
 */
#include "plumewise/core/manifest/skill_identity.hpp"

#include <initializer_list>
#include <optional>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::manifest {
namespace fs = std::filesystem;
namespace {

std::optional<ProjectManifest> skill_level_manifest(const fs::path& folder) {
    const fs::path path = folder / model::kProjectManifestFileName;
    std::error_code error;
    // When the check itself fails, reading reports why; a link, even a dangling one, is refused there.
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return std::nullopt;
    const std::string text = model::read_outside_file(path, model::OutsideLinks::Refuse);
    // Parse errors are rethrown as validation errors with a prefix that names the file, so they
    // can be told apart from errors in SKILL.md.
    return toml::read_error_as(ServiceError::Kind::Validation, "Failed to parse skill-project.toml: ",
                               [&] { return deserialize_project_manifest(text); });
}

std::optional<std::string> metadata_entry(const model::SkillFrontmatter& frontmatter, const std::string& key) {
    if (!frontmatter.metadata) return std::nullopt;
    const auto found = frontmatter.metadata->find(key);
    if (found == frontmatter.metadata->end()) return std::nullopt;
    return found->second;
}

// Presence is what counts: an empty string that was given still wins over later candidates.
std::optional<std::string> first_present(std::initializer_list<std::optional<std::string>> candidates) {
    for (const std::optional<std::string>& candidate : candidates) {
        if (candidate) return candidate;
    }
    return std::nullopt;
}

std::string version_of(const MetadataSection& declared, const model::SkillFrontmatter& frontmatter) {
    // Inside the frontmatter the metadata map's version wins over the top-level one.
    return first_present({declared.version, metadata_entry(frontmatter, "version"), frontmatter.version})
        .value_or("1.0.0");
}

MetadataSection declared_metadata(const std::optional<ProjectManifest>& manifest) {
    // A missing file and a file without a metadata section both give an empty section, so callers
    // need no separate case for either.
    return manifest && manifest->metadata ? *manifest->metadata : MetadataSection{};
}

}  // namespace

SkillIdentity load_skill_identity(const fs::path& folder) {
    return apply_skill_level_manifest(folder, model::parse_skill_md(model::read_outside_file(folder / model::kSkillFileName, model::OutsideLinks::Refuse)));
}

SkillIdentity apply_skill_level_manifest(const fs::path& folder, const model::SkillFrontmatter& frontmatter) {
    return apply_skill_level_manifest(folder, frontmatter, SkillManifestLookup::Look);
}

SkillIdentity apply_skill_level_manifest(const fs::path& folder, const model::SkillFrontmatter& frontmatter,
                                         SkillManifestLookup lookup) {
    // When the lookup is skipped the disk is not touched, and the empty section lets the
    // frontmatter decide everything.
    const MetadataSection declared =
        lookup == SkillManifestLookup::Look ? declared_metadata(skill_level_manifest(folder)) : MetadataSection{};
    // The frontmatter name is the last resort for the id, and whichever value is chosen goes
    // through the same validation below.
    std::string id = first_present({declared.id, metadata_entry(frontmatter, "id")}).value_or(frontmatter.name);
    return SkillIdentity{model::validate_skill_id(std::move(id)), version_of(declared, frontmatter)};
}

SkillLevelFacts skill_level_facts(const fs::path& folder, const model::SkillFrontmatter& frontmatter) {
    // The manifest is loaded once and used for both the version and the dependencies.
    const std::optional<ProjectManifest> manifest = skill_level_manifest(folder);
    SkillLevelFacts facts{version_of(declared_metadata(manifest), frontmatter), frontmatter.dependencies};
    // An empty list in the frontmatter counts as none, so it does not block the manifest's
    // dependencies.
    const bool frontmatter_lists_some = facts.dependencies && !facts.dependencies->empty();
    if (!frontmatter_lists_some && manifest && manifest->dependencies && !manifest->dependencies->entries.empty()) {
        // emplace starts a fresh list whether the old one was absent or empty, so push_back has a
        // vector to work on. Only the ids are copied, not versions or origins.
        facts.dependencies.emplace();
        for (const auto& entry : manifest->dependencies->entries) facts.dependencies->push_back(entry.first);
    }
    return facts;
}

}  // namespace plumewise::core::manifest
