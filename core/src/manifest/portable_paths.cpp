#include "plumewise/core/manifest/portable_paths.hpp"

#include <algorithm>
#include <vector>

namespace plumewise::core::manifest {
namespace fs = std::filesystem;
namespace {

// The rest of `path` below `root`, compared component by component; none when it is not below.
std::optional<fs::path> path_below(const fs::path& path, const fs::path& root) {
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end != root.end()) return std::nullopt;
    fs::path rest;
    for (; path_at != path.end(); ++path_at) rest /= *path_at;
    return rest;
}

}  // namespace

fs::path canonicalize_lenient(const fs::path& path) {
    std::error_code error;
    if (fs::path canonical = fs::canonical(path, error); !error) return canonical;

    std::vector<fs::path> missing;  // the final components that do not resolve, last first
    for (fs::path existing = path;;) {
        const fs::path name = existing.filename();
        if (name.empty() || name == "." || name == "..") return path;
        missing.push_back(name);
        const fs::path parent = existing.parent_path();
        if (parent.empty() || parent == existing) return path;
        if (fs::path canonical = fs::canonical(parent, error); !error) {
            for (auto name_at = missing.rbegin(); name_at != missing.rend(); ++name_at) canonical /= *name_at;
            return canonical;
        }
        existing = parent;
    }
}

std::string path_to_forward_slashes(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

namespace {

template <typename CanonicalRoot>
PortableOrigin relativize(const model::Origin& origin, const CanonicalRoot& canonical_root) {
    const model::LocalOrigin* local = origin.get_if<model::LocalOrigin>();
    if (!local) return {origin, std::nullopt};
    const auto recorded = [&](fs::path path) { return model::Origin{model::LocalOrigin{std::move(path), local->editable}}; };
    if (!local->path.is_absolute()) return {recorded(path_to_forward_slashes(local->path)), std::nullopt};

    const fs::path path = canonicalize_lenient(local->path);
    const fs::path root = canonical_root();
    if (const std::optional<fs::path> rest = path_below(path, root)) {
        return {recorded(rest->empty() ? fs::path(".") : fs::path(path_to_forward_slashes(*rest))), std::nullopt};
    }
    return {recorded(path), OutsideProjectPath{path, root}};
}

}  // namespace

PortableOrigin relativize_local_origin(const model::Origin& origin, const fs::path& project_root) {
    return relativize(origin, [&] { return canonicalize_lenient(project_root); });
}

PortableOrigin relativize_local_origin_to_canonical_root(const model::Origin& origin, const fs::path& canonical_root) {
    return relativize(origin, [&] { return canonical_root; });
}

std::string outside_project_path_warning(const OutsideProjectPath& outside, std::string_view skill_id) {
    return "dependencies." + std::string(skill_id) + ".origin.path is outside the project (" +
           outside.project_root.string() + "), so it is recorded as the absolute path " + outside.path.string() +
           " — this manifest will not resolve on another machine or in CI. Move the skill inside the project to "
           "make it portable.";
}

}  // namespace plumewise::core::manifest
