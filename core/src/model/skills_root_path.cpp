/*
 * Resolves a path against the skills root and also admits paths that go through a symbolic link
 * lying directly in that root. The ordinary check runs first; only when it refuses is the link
 * tried, with the link itself as the root for a second check.
 */
#include "plumewise/core/model/skills_root_path.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

// The first component of `path` below `root`, both compared as given (no canonical forms): none
// when `path` does not begin with `root` or ends there.
std::optional<fs::path> first_component_below(const fs::path& path, const fs::path& root) {
    auto at = path.begin();
    for (const fs::path& part : root) {
        if (part.empty()) continue;  // the trailing separator of "skills/"
        // Whole components are compared, so root "/a/skills" does not match "/a/skills2/x".
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    if (at == path.end()) return std::nullopt;
    return *at;
}

bool is_plain_component(const fs::path& component) {
    // Joining a rooted component to the canonical root would replace that root instead of
    // extending it.
    if (component.has_root_name() || component.has_root_directory()) return false;
    if (component == "." || component == "..") return false;
    const std::string& text = component.native();
    if (!foundation::text::is_valid_utf8(text)) return false;
    try {
        validate_path_component(text);
    } catch (const PathSecurityError&) {
        return false;
    }
    return true;
}

std::optional<fs::path> resolve_through_root_link(const fs::path& path, const fs::path& skills_root) {
    std::error_code error;
    const fs::path canonical_root = fs::canonical(skills_root, error);
    if (error) return std::nullopt;
    std::optional<fs::path> component = first_component_below(path, skills_root);
    // The caller may have given the path in canonical form while the root was not, so both
    // spellings are tried.
    if (!component) component = first_component_below(path, canonical_root);
    if (!component || !is_plain_component(*component)) return std::nullopt;
    const fs::path link = canonical_root / *component;
    if (link.parent_path() != canonical_root) return std::nullopt;
    // Looks at the entry itself, not its target: an ordinary folder gains nothing here, and the
    // first refusal stands.
    if (fs::symlink_status(link, error).type() != fs::file_type::symlink || error) return std::nullopt;
    try {
        return resolve_path_within_root(path, link);
    } catch (const PathSecurityError&) {
        return std::nullopt;
    }
}

}  // namespace

fs::path resolve_path_within_skills_root(const fs::path& path, const fs::path& skills_root) {
    try {
        return resolve_path_within_root(path, skills_root);
    } catch (const PathSecurityError&) {
        if (std::optional<fs::path> linked = resolve_through_root_link(path, skills_root)) return *linked;
        // Rethrows the first check's error, since the link attempt reports its own failures only
        // as none.
        throw;
    }
}

}  // namespace plumewise::core::model
