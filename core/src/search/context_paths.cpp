/*
 * Turns the file and folders of a skill into path texts that may be reported, which means paths
 * that resolve within the skills root. The place lookup returns a refusal as data; the text form
 * logs it as a warning and yields nothing, so one refused path leaves the others intact.
 */
#include <optional>
#include <system_error>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skills_root_path.hpp"
#include "plumewise/core/search/context_resolver.hpp"
#include "search/context_log.hpp"
#include "search/context_place.hpp"

namespace plumewise::core::search {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> context_path_if_directory(const fs::path& skills_root, const fs::path& folder) {
    std::error_code error;
    // A missing optional folder ends here without a warning. A link to a folder passes this test,
    // so the root check below still decides whether it is reported.
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return resolve_context_path(skills_root, folder);
}

}  // namespace

ContextPlace place_within_skills_root(const fs::path& skills_root, const fs::path& path) {
    try {
        return {.path = model::resolve_path_within_skills_root(path, skills_root)};
    } catch (const model::PathSecurityError& error) {
        return {.refusal = error.detail()};
    }
}

std::optional<std::string> resolve_context_path(const fs::path& skills_root, const fs::path& path) {
    const ContextPlace place = place_within_skills_root(skills_root, path);
    if (place.path) return foundation::text::display_path(*place.path);
    logging::warn(kContextLogTarget, "RESOLVE_PATH_ESCAPE: path '{}' validation failed: {}", foundation::text::display_path(path),
                  place.refusal);
    return std::nullopt;
}

SkillPaths ContextResolver::resolve_skill_paths(const fs::path& skills_root, const fs::path& skill_md) {
    SkillPaths paths{.skill_md_path = resolve_context_path(skills_root, skill_md)};
    // A path such as "SKILL.md" has no parent, so there is no folder from which to derive the
    // other three paths.
    if (!skill_md.has_parent_path()) return paths;
    const fs::path folder = skill_md.parent_path();
    paths.skill_root_path = resolve_context_path(skills_root, folder);
    paths.references_dir_path = context_path_if_directory(skills_root, folder / "references");
    paths.assets_dir_path = context_path_if_directory(skills_root, folder / "assets");
    return paths;
}

}  // namespace plumewise::core::search
