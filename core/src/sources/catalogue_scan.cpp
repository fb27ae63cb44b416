/*
 * Finds the skill folders beneath a root and reads the manifest and SKILL.md of each into a
 * CatalogueSkill. The reading helpers throw SkillReadFailure, which scan_catalogue_skills catches
 * and stores as the failure text of the scan. Callers must look at that text first, because skills
 * read before the failure stay in the result. Exceptions of other types leave the scan unchanged.
 */
#include "plumewise/core/sources/catalogue_scan.hpp"

#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

namespace {

/// A failure to read one skill; the scan names the folder in front of it.
struct SkillReadFailure {
    std::string text;
};

// The prefix tells the user which file was being read, as the system's error text alone would not.
// Only filesystem errors are turned into a skill failure.
std::string read_or_fail(const fs::path& path, const std::string& prefix) {
    try {
        return foundation::files::read_file(path);
    } catch (const fs::filesystem_error& error) {
        throw SkillReadFailure{prefix + error.code().message()};
    }
}

manifest::MetadataSection read_manifest_metadata(const fs::path& manifest_path) {
    const std::string text = read_or_fail(manifest_path, "Failed to read " + manifest_path.string() + ": ");
    // Stays unset when the document has no [metadata] table, which keeps that case apart from a
    // table that merely lacks an id; read_skill reports the latter with its own message.
    std::optional<manifest::MetadataSection> metadata;
    try {
        const ::toml::table document = toml::parse_toml(text);
        if (const std::optional<toml::Node> node = toml::TableNode(document).find("metadata")) {
            metadata = manifest::read_metadata_section(*node);
        }
    } catch (const ServiceError& error) {
        // Only TOML read errors are blamed on the manifest. Other kinds are rethrown and, not
        // being a SkillReadFailure, end the whole scan.
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        throw SkillReadFailure{"Failed to parse " + manifest_path.string() + ": " + error.what()};
    }
    if (!metadata) {
        throw SkillReadFailure{manifest_path.string() + " has no [metadata] section, so the skill declares no id"};
    }
    return *metadata;
}

CatalogueSkill read_skill(const fs::path& folder) {
    const fs::path manifest_path = folder / model::kProjectManifestFileName;
    std::error_code error;
    // With an error code, exists answers false instead of throwing, so a manifest whose status
    // cannot be determined is also reported as not found.
    if (!fs::exists(manifest_path, error)) {
        throw SkillReadFailure{"skill-project.toml is required but not found in: " + folder.string()};
    }
    const manifest::MetadataSection metadata = read_manifest_metadata(manifest_path);
    const std::string skill_md = read_or_fail(folder / model::kSkillFileName, "Failed to read SKILL.md: ");
    model::SkillFrontmatter frontmatter;
    try {
        frontmatter = model::parse_skill_md(skill_md);
    } catch (const ServiceError& failure) {
        throw SkillReadFailure{std::string("Failed to parse SKILL.md frontmatter: ") + failure.what()};
    }
    // Tested after SKILL.md has been parsed, so a folder with both problems reports the SKILL.md
    // one.
    if (!metadata.id || metadata.id->empty()) {
        throw SkillReadFailure{manifest_path.string() + " [metadata] section must have a non-empty 'id' field"};
    }
    // The manifest's version wins, then the one in the frontmatter, then "1.0.0". With none in the
    // manifest and "2.1.0" in the frontmatter, the skill gets "2.1.0".
    CatalogueSkill skill{.id = *metadata.id,
                         .version = metadata.version.value_or(frontmatter.version.value_or("1.0.0")),
                         .name = frontmatter.name,
                         .folder = folder};
    logging::info(kCatalogueLogTarget, "Found skill: {} ({})", skill.name, skill.id);
    return skill;
}

}  // namespace

CatalogueScan scan_catalogue_skills(const fs::path& root) {
    CatalogueScan scan;
    // Hidden folders (.git, .claude-plugin) hold no skills of the catalogue; links are not followed.
    std::error_code unread;  // a folder that cannot be read holds no skill to catalogue
    for (const fs::path& folder :
         storage::find_skill_folders(root, storage::SearchStart::HoldsSkills, storage::is_named_skill_file, unread)) {
        try {
            scan.skills.push_back(read_skill(folder));
        } catch (const SkillReadFailure& failure) {
            // The walk ends at the first skill that cannot be read.
            scan.failure = "Cannot catalog the skill at " + folder.string() + ": Validation error: " + failure.text;
            break;
        }
    }
    return scan;
}

}  // namespace plumewise::core::sources
