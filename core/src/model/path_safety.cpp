/*
 * Checks names and paths before they are used below a root folder. Single names are judged by
 * their text alone, while resolve_path_within_root works on disk: it canonicalises the root and
 * the candidate and then compares them component by component. A candidate that does not exist yet
 * is resolved through its deepest existing ancestor, so links in the existing part are followed
 * and the missing tail is applied as text. Refusals are thrown as PathSecurityError, except for
 * cache identity components, which report a validation ServiceError.
 */
#include "plumewise/core/model/path_safety.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

// The kind's numeric value is the index, so the prefixes must stay in the order of the
// enumerators, and a new kind needs an entry here.
std::string prefixed(PathSecurityError::Kind kind, const std::string& message) {
    static constexpr std::array<const char*, 4> prefixes = {
        "Path traversal attempt detected: ",
        "Invalid path component: ",
        "Path canonicalization failed: ",
        "Path escapes root directory: ",
    };
    return prefixes[static_cast<std::size_t>(kind)] + message;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::canonical(path, error);
    // The cause is dropped: a missing path, a dangling link and a denied folder all look the same
    // to the callers.
    if (error) return std::nullopt;
    return result;
}

// A path's components without the empty one that a trailing separator leaves.
std::vector<fs::path> components_of(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Joins the first `count` parts; a count of zero gives an empty path.
fs::path joined(const std::vector<fs::path>& parts, std::size_t count) {
    fs::path result;
    for (std::size_t i = 0; i < count; ++i) result /= parts[i];
    return result;
}

// Present on disk. A link counts even when its target is missing, so that a dangling link is
// canonicalised (and refused) instead of being treated as a name not created yet: writing
// through it would create its target wherever it points.
bool is_present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Applies `.` and `..` inside the missing tail; none when a `..` climbs above the tail or
// nothing is left.
std::optional<fs::path> normalised_tail(const std::vector<fs::path>& tail) {
    std::vector<fs::path> kept;
    for (const fs::path& part : tail) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." may only cancel a name of the tail itself. The tail new/../x becomes x, but
            // ../x yields none, because it would climb into the part already resolved on disk.
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return std::nullopt;
    return joined(kept, kept.size());
}

// The candidate resolved through its deepest existing ancestor, or none when it cannot be.
std::optional<fs::path> resolve_through_existing_ancestor(const fs::path& candidate) {
    std::vector<fs::path> parts = components_of(candidate);
    std::size_t kept = parts.size();
    std::vector<fs::path> missing;  // innermost first
    // Drops names from the end until the rest is present. For /r/a/new/f where only /r/a exists,
    // `missing` becomes f, new and three parts are kept: the root, r and a.
    while (kept > 0 && !is_present(joined(parts, kept))) {
        const fs::path& last = parts[kept - 1];
        // A root is never moved to the tail; if it is absent, the loop ends and canonicalising it
        // below fails.
        if (last.has_root_name() || last.has_root_directory()) break;
        missing.push_back(last);
        --kept;
    }

    std::optional<fs::path> ancestor =
        kept > 0 ? canonical_or_none(joined(parts, kept)) : canonical_or_none(fs::current_path());
    if (!ancestor) return std::nullopt;
    if (missing.empty()) return ancestor;
    // The names were gathered from the inside out, and ".." can only cancel the right name once
    // they are back in path order.
    std::reverse(missing.begin(), missing.end());
    std::optional<fs::path> tail = normalised_tail(missing);
    if (!tail) return std::nullopt;
    return *ancestor / *tail;
}

PathSecurityError escapes(const fs::path& path, const fs::path& root) {
    return PathSecurityError(PathSecurityError::Kind::EscapesRoot,
                             "Path '" + path.string() + "' attempts to escape root directory '" + root.string() + "'");
}

}  // namespace

// Accepts 1 to 128 ASCII characters. The ranges are spelled out, so the locale has no influence,
// and bytes outside ASCII are refused. Unlike validate_path_component, it lets a double dot inside
// a name pass, as in "a..b".
bool is_safe_name_segment(std::string_view segment) {
    constexpr std::size_t kMaxLength = 128;
    if (segment.empty() || segment.size() > kMaxLength || segment == "." || segment == "..") return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// Compares whole components, so /data/rootx is not inside /data/root, while the root itself counts
// as inside. Both paths must already be normalised, since ".." is compared as an ordinary name,
// and a trailing separator on the root would add an empty component that its children do not
// match.
bool is_within_root(const fs::path& path, const fs::path& root) {
    const auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

// The base class is initialised first, so the prefixed text is built before `message` is moved
// into detail_, which keeps the message without the prefix.
PathSecurityError::PathSecurityError(Kind kind, std::string message)
    : std::runtime_error(prefixed(kind, message)), kind_(kind), detail_(std::move(message)) {}

std::string validate_path_component(std::string_view component) {
    using Kind = PathSecurityError::Kind;
    if (component.empty()) throw PathSecurityError(Kind::InvalidComponent, "Path component is empty");
    std::string text(component);
    // The double dot is refused anywhere, so "a..b" fails too, and both kinds of slash are refused
    // on every platform. A single "." passes.
    if (text.find("..") != std::string::npos || text.find_first_of("/\\") != std::string::npos) {
        throw PathSecurityError(Kind::TraversalAttempt,
                                "Path component '" + text + "' contains directory traversal characters");
    }
    if (text.find(':') != std::string::npos) {
        throw PathSecurityError(Kind::InvalidComponent, "Path component '" + text + "' appears to be an absolute path");
    }
    return text;
}

std::string_view validate_cache_identity_component(std::string_view component) {
    if (component.empty()) throw ServiceError::validation("cache identity component must not be empty");
    // "." names the folder that holds the entries; ".." is refused below as a traversal.
    if (component == ".") throw ServiceError::validation("cache identity component must not be '.'");
    try {
        validate_path_component(component);
    } catch (const PathSecurityError& error) {
        throw ServiceError::validation(std::string("invalid cache identity component: ") + error.what());
    }
    // Returns the view it was given, so the caller's text must outlive the result.
    return component;
}

fs::path cache_index_dir(const fs::path& cache_root) { return cache_root / "index"; }

fs::path resolve_path_within_root(const fs::path& candidate, const fs::path& root) {
    std::error_code error;
    // The root must exist, because its real location is what the candidate is measured against.
    fs::path canonical_root = fs::canonical(root, error);
    if (error) {
        throw PathSecurityError(PathSecurityError::Kind::CanonicalizationFailed,
                                "Failed to canonicalize root: " + error.message());
    }
    // A relative candidate is resolved against the current folder, not against the root, so
    // callers have to join it to the root first.
    std::optional<fs::path> resolved = canonical_or_none(candidate);
    if (!resolved) resolved = resolve_through_existing_ancestor(candidate);
    // A candidate that cannot be resolved is reported as an escape, not as a canonicalisation
    // failure.
    if (!resolved) throw escapes(candidate, canonical_root);
    if (!is_within_root(*resolved, canonical_root)) throw escapes(*resolved, canonical_root);
    // This is the path with its links resolved, the one that was compared with the root, and it
    // may differ from the candidate.
    return *resolved;
}

}  // namespace plumewise::core::model
