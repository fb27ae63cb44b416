#pragma once

// Checks that every lock loader runs, project and global alike.

#include <string>
#include <string_view>

namespace plumewise::core::lock {

class ProjectLock;

/// The `version` of the `[metadata]` table, as written. Every other key is ignored.
/// Throws file_parse_error for malformed TOML, a missing table or key, or a version that is not
/// a string.
std::string lock_version_probe(std::string_view text);

/// Applies the skill identifier rules to `id`. Throws file_parse_error "{kind} id '{id}' is invalid:
/// Validation error: {rule}".
void check_lock_entry_id(std::string_view kind, std::string_view id);

/// Checks the identifiers of the skill entries ("skill entry"), then of each bundle ("bundle entry")
/// with its members ("bundle '{id}' member"), then of the personal overrides ("personal override");
/// throws the first failure.
void validate_lock_entry_ids(const ProjectLock& lock);

}  // namespace plumewise::core::lock
