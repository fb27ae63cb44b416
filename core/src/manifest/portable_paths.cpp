/*
 * Turns the local path of a dependency origin into what a manifest records: a forward-slash path
 * relative to the project root, or the absolute path plus a note when it lies outside. Both sides
 * are resolved through symlinks before they are compared, even when the tail of the path does not
 * exist yet. One entry point resolves the root itself; the other takes a root that is already
 * canonical and a canonicalizer that remembers parent folders in a map guarded by a mutex.
 */
#include "plumewise/core/manifest/portable_paths.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace plumewise::core::manifest {
namespace fs = std::filesystem;
namespace {

// The rest of `path` below `root`, compared component by component; none when it is not below.
std::optional<fs::path> path_below(const fs::path& path, const fs::path& root) {
    // Whole components are compared, so /work/app2 is not below /work/app although the text starts
    // the same. Equal paths give an engaged but empty result.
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
    // Climbs until a parent resolves, then puts the missing names back. If /work/link points to
    // /data and holds no new folder, /work/link/new/a collects a, then new, and becomes
    // /data/new/a.
    for (fs::path existing = path;;) {
        const fs::path name = existing.filename();
        // A dot component or trailing slash in the unresolved tail cannot be re-added as a plain
        // name, so the path is returned untouched.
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

fs::path LenientCanonicalizer::operator()(const fs::path& path) {
    const fs::path name = path.filename();
    const fs::path parent = path.parent_path();
    if (!path.is_absolute() || name.empty() || name == "." || name == ".." || parent == path) return canonicalize_lenient(path);
    fs::path folder;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = folders_.find(parent); found != folders_.end()) folder = found->second;
    }
    // An empty folder means the map had no entry. The lock is not held while the disk is read, so
    // two threads may resolve the same parent; emplace keeps the first entry.
    if (folder.empty()) {
        folder = canonicalize_lenient(parent);
        const std::lock_guard lock(mutex_);
        folders_.emplace(parent, folder);
    }
    // The last name on its own: one that is no link, or is not there, only adds itself.
    fs::path joined = folder / name;
    // One byte is enough because only success or failure of readlink matters. A link, or an error
    // other than the two tested, goes through full resolution.
    char target = 0;
    if (::readlink(joined.c_str(), &target, 1) < 0 && (errno == EINVAL || errno == ENOENT)) return joined;
    return canonicalize_lenient(path);
}

std::string path_to_forward_slashes(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

namespace {

template <typename CanonicalRoot, typename Canonicalize>
PortableOrigin relativize(const model::Origin& origin, const CanonicalRoot& canonical_root, Canonicalize&& canonicalize) {
    const model::LocalOrigin* local = origin.get_if<model::LocalOrigin>();
    if (!local) return {origin, std::nullopt};
    const auto recorded = [&](fs::path path) { return model::Origin{model::LocalOrigin{std::move(path), local->editable}}; };
    if (!local->path.is_absolute()) return {recorded(path_to_forward_slashes(local->path)), std::nullopt};

    const fs::path path = canonicalize(local->path);
    // The root comes from a callable so that it is resolved only for an absolute local origin.
    const fs::path root = canonical_root();
    if (const std::optional<fs::path> rest = path_below(path, root)) {
        // With root /work/app, the path /work/app/skills/a is recorded as skills/a, and the root
        // itself as a single dot.
        return {recorded(rest->empty() ? fs::path(".") : fs::path(path_to_forward_slashes(*rest))), std::nullopt};
    }
    return {recorded(path), OutsideProjectPath{path, root}};
}

}  // namespace

PortableOrigin relativize_local_origin(const model::Origin& origin, const fs::path& project_root) {
    return relativize(origin, [&] { return canonicalize_lenient(project_root); }, canonicalize_lenient);
}

PortableOrigin relativize_local_origin_to_canonical_root(const model::Origin& origin, const fs::path& canonical_root,
                                                         LenientCanonicalizer& canonicalize) {
    return relativize(origin, [&] { return canonical_root; }, canonicalize);
}

std::string outside_project_path_warning(const OutsideProjectPath& outside, std::string_view skill_id) {
    return "dependencies." + std::string(skill_id) + ".origin.path is outside the project (" +
           outside.project_root.string() + "), so it is recorded as the absolute path " + outside.path.string() +
           " — this manifest will not resolve on another machine or in CI. Move the skill inside the project to "
           "make it portable.";
}

}  // namespace plumewise::core::manifest
