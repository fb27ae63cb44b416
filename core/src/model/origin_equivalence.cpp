/*
 * Decides whether two origins name the same source although their fields may be written
 * differently, and makes the relative path of a local origin concrete against a base folder.
 * Equivalence is tried in three steps: a comparison of the fields, then a lookup on disk for two
 * local folders, then a version check for two repository origins. The first step that succeeds
 * settles the answer, so the disk is touched only for local origins whose fields differ.
 */
#include "plumewise/core/model/origin_equivalence.hpp"

#include <system_error>

#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

/// The parts of a path without the empty one a trailing separator leaves.
std::vector<fs::path> path_parts(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Comparing parts makes "a/b" and "a/b/" equal, while "a/./b" and "a/b" stay different because
// nothing is normalised here.
bool same_path(const fs::path& a, const fs::path& b) { return path_parts(a) == path_parts(b); }

bool same_fields(const Origin& a, const Origin& b) {
    if (a.kind() != b.kind()) return false;
    if (const auto* left = a.get_if<LocalOrigin>()) {
        // The kinds were found equal above, so b holds the same alternative and the pointer can be
        // dereferenced.
        const auto& right = *b.get_if<LocalOrigin>();
        return left->editable == right.editable && same_path(left->path, right.path);
    }
    if (const auto* left = a.get_if<GitOrigin>()) {
        const auto& right = *b.get_if<GitOrigin>();
        if (left->url != right.url || left->ref != right.ref) return false;
        // Presence is compared first, so the next line may dereference the right side whenever the
        // left side has a value.
        if (left->subdir.has_value() != right.subdir.has_value()) return false;
        return !left->subdir || same_path(*left->subdir, *right.subdir);
    }
    return a == b;
}

/// Both local with one editable flag, resolving to the same existing folder.
bool same_local_folder(const Origin& a, const Origin& b) {
    const auto* left = a.get_if<LocalOrigin>();
    const auto* right = b.get_if<LocalOrigin>();
    if (left == nullptr || right == nullptr || left->editable != right->editable) return false;
    std::error_code error;
    const fs::path left_canonical = fs::canonical(left->path, error);
    // canonical needs an existing folder, so a missing or unreadable one makes the origins differ
    // instead of raising an error.
    if (error) return false;
    const fs::path right_canonical = fs::canonical(right->path, error);
    return !error && same_path(left_canonical, right_canonical);
}

bool satisfies(const std::optional<foundation::semver::VersionReq>& requirement, std::string_view version) {
    // Without a requirement the version text is not even parsed; with one, text that is no version
    // counts as not matching.
    if (!requirement) return true;
    try {
        return requirement->matches(foundation::semver::Version::parse(version));
    } catch (const foundation::semver::SemverError&) {
        return false;
    }
}

/// The same repository skill, with `version` inside both requirements.
bool same_repository_skill(const Origin& a, const Origin& b, std::string_view version) {
    const auto* left = a.get_if<RepositoryOrigin>();
    const auto* right = b.get_if<RepositoryOrigin>();
    if (left == nullptr || right == nullptr) return false;
    return left->repo == right->repo && left->skill == right->skill && satisfies(left->version, version) &&
           satisfies(right->version, version);
}

}  // namespace

Origin normalize_local_origin_path(const Origin& origin, const fs::path& base) {
    const auto* local = origin.get_if<LocalOrigin>();
    if (local == nullptr || local->path.is_absolute()) return origin;
    // A base ending in a separator has no file name, so parent_path only drops that separator:
    // "/w/p/" becomes "/w/p". A bare root has no relative part and is kept as it is.
    fs::path built = base.has_filename() || !base.has_relative_path() ? base : base.parent_path();
    for (const fs::path& part : local->path) {
        if (part.empty() || part == ".") continue;
        // Steps are applied to the text without following links. With base "/w/p", the path
        // "../x/./y" gives "/w/x/y", and at an absolute root a further ".." changes nothing.
        if (part == "..") {
            built = built.parent_path();
        } else {
            built /= part;
        }
    }
    return LocalOrigin{std::move(built), local->editable};
}

bool origins_equivalent(const Origin& a, const Origin& b, std::string_view version) {
    return same_fields(a, b) || same_local_folder(a, b) || same_repository_skill(a, b, version);
}


}  // namespace plumewise::core::model
