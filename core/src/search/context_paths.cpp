#include <optional>
#include <system_error>
#include <vector>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/model/path_text.hpp"
#include "plumewise/core/search/context_resolver.hpp"
#include "plumewise/framework/text/utf8.hpp"
#include "search/context_log.hpp"
#include "search/context_place.hpp"

namespace plumewise::core::search {

namespace fs = std::filesystem;

namespace {

// The first component of `path` below `root`, both compared as given (no canonical forms): none
// when `path` does not begin with `root` or ends there.
std::optional<fs::path> first_component_below(const fs::path& path, const fs::path& root) {
    auto at = path.begin();
    for (const fs::path& part : root) {
        if (part.empty()) continue;  // the trailing separator of "skills/"
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    if (at == path.end()) return std::nullopt;
    return *at;
}

bool is_plain_component(const fs::path& component) {
    if (component.has_root_name() || component.has_root_directory()) return false;
    if (component == "." || component == "..") return false;
    const std::string& text = component.native();
    if (!framework::text::is_valid_utf8(text)) return false;
    try {
        validate_path_component(text);
    } catch (const PathSecurityError&) {
        return false;
    }
    return true;
}

// A skill folder may be a link placed directly in the root (a linked checkout, say); then the
// path must stay inside what that link points to. Links deeper down get no such allowance.
std::optional<fs::path> resolve_through_root_link(const fs::path& skills_root, const fs::path& path) {
    std::error_code error;
    const fs::path canonical_root = fs::canonical(skills_root, error);
    if (error) return std::nullopt;
    const std::optional<fs::path> component = first_component_below(path, skills_root);
    if (!component || !is_plain_component(*component)) return std::nullopt;
    const fs::path link = canonical_root / *component;
    if (link.parent_path() != canonical_root) return std::nullopt;
    if (fs::symlink_status(link, error).type() != fs::file_type::symlink || error) return std::nullopt;
    try {
        return resolve_path_within_root(path, link);
    } catch (const PathSecurityError&) {
        return std::nullopt;
    }
}

std::optional<std::string> context_path_if_directory(const fs::path& skills_root, const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return resolve_context_path(skills_root, folder);
}

}  // namespace

ContextPlace place_within_skills_root(const fs::path& skills_root, const fs::path& path) {
    try {
        return {.path = resolve_path_within_root(path, skills_root)};
    } catch (const PathSecurityError& error) {
        if (std::optional<fs::path> linked = resolve_through_root_link(skills_root, path)) return {.path = linked};
        return {.refusal = error.detail()};
    }
}

std::optional<std::string> resolve_context_path(const fs::path& skills_root, const fs::path& path) {
    const ContextPlace place = place_within_skills_root(skills_root, path);
    if (place.path) return display_path(*place.path);
    logging::warn(kContextLogTarget, "RESOLVE_PATH_ESCAPE: path '{}' validation failed: {}", display_path(path),
                  place.refusal);
    return std::nullopt;
}

SkillPaths ContextResolver::resolve_skill_paths(const fs::path& skills_root, const fs::path& skill_md) {
    SkillPaths paths{.skill_md_path = resolve_context_path(skills_root, skill_md)};
    if (!skill_md.has_parent_path()) return paths;
    const fs::path folder = skill_md.parent_path();
    paths.skill_root_path = resolve_context_path(skills_root, folder);
    paths.references_dir_path = context_path_if_directory(skills_root, folder / "references");
    paths.assets_dir_path = context_path_if_directory(skills_root, folder / "assets");
    return paths;
}

}  // namespace plumewise::core::search
