#pragma once

// Local origins as a project records them: relative to the project wherever the folder lies inside
// it, so that the manifest and the lock resolve on another machine too.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::manifest {

/// A local folder outside the project, both paths canonical.
struct OutsideProjectPath {
    std::filesystem::path path;
    std::filesystem::path project_root;
};

struct PortableOrigin {
    model::Origin origin;
    std::optional<OutsideProjectPath> outside;  ///< set when the folder lies outside the project
};

/// A local origin with an absolute path inside `project_root` becomes relative ("/" separators,
/// "." for the root itself); one outside becomes its canonical absolute path and is reported; a
/// relative one only gets "/" separators. Other origins and `editable` stay as they are.
PortableOrigin relativize_local_origin(const model::Origin& origin, const std::filesystem::path& project_root);

/// canonicalize_lenient of many paths, each parent folder resolved once: a path whose last name
/// is no link is its parent's canonical form with that name. Safe to use from several threads.
class LenientCanonicalizer {
public:
    std::filesystem::path operator()(const std::filesystem::path& path);

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::filesystem::path> folders_;
};

/// relativize_local_origin against a project root already made canonical (canonicalize_lenient),
/// for a caller that records many origins of one project, their paths made canonical by
/// `canonicalize`.
PortableOrigin relativize_local_origin_to_canonical_root(const model::Origin& origin,
                                                         const std::filesystem::path& canonical_root,
                                                         LenientCanonicalizer& canonicalize);

/// The warning that a recorded path will not resolve elsewhere.
std::string outside_project_path_warning(const OutsideProjectPath& outside, std::string_view skill_id);

/// The canonical path, also when its last components do not exist yet: they are appended to the
/// canonical form of the deepest existing parent. Unchanged when no parent resolves.
std::filesystem::path canonicalize_lenient(const std::filesystem::path& path);

/// The path's text with every "\" replaced by "/".
std::string path_to_forward_slashes(const std::filesystem::path& path);

}  // namespace plumewise::core::manifest
