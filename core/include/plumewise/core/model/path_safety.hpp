#pragma once

// Checks for path components and paths that come from outside input (requests, manifests,
// indexes), so that nothing built from them lands outside the folder it is meant for.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::core::model {

class PathSecurityError : public std::runtime_error {
public:
    enum class Kind { TraversalAttempt, InvalidComponent, CanonicalizationFailed, EscapesRoot };

    PathSecurityError(Kind kind, std::string message);

    Kind kind() const { return kind_; }
    /// The message without the kind's prefix.
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

/// Returns a copy of one relative path component, or throws PathSecurityError: empty
/// (InvalidComponent), containing `..`, `/` or `\` (TraversalAttempt), containing `:`
/// (InvalidComponent, it may name a drive).
std::string validate_path_component(std::string_view component);

/// Whether `segment` may be used as a file name made from an outside name (a session id, a
/// managed name): 1 to 128 ASCII letters, digits, "-", "." or "_", and neither "." nor "..".
bool is_safe_name_segment(std::string_view segment);

/// Returns `component` unchanged when it may name a place in the content cache (one path
/// component, not "." or ".."), else throws ServiceError (Validation).
std::string_view validate_cache_identity_component(std::string_view component);

/// The folder of the cache's own index files below the cache root.
std::filesystem::path cache_index_dir(const std::filesystem::path& cache_root);

/// '/' or '\\': names from archives and other origins may have been written on Windows.
inline bool is_any_path_separator(char c) { return c == '/' || c == '\\'; }

/// Whether `path` is `root` or lies below it, compared component by component (both already in
/// the same form, such as canonical).
bool is_within_root(const std::filesystem::path& path, const std::filesystem::path& root);

/// The canonical absolute form of `candidate` (usually the root joined with a request path; it
/// need not exist) when it lies inside `root`, compared component by component. Missing trailing
/// components are resolved lexically against the deepest existing ancestor; a `..` that climbs
/// out of them, and a link whose target cannot be resolved, count as escaping. Throws
/// PathSecurityError: CanonicalizationFailed when the root cannot be resolved, EscapesRoot else.
std::filesystem::path resolve_path_within_root(const std::filesystem::path& candidate,
                                               const std::filesystem::path& root);

}  // namespace plumewise::core::model
