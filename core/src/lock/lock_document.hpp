#pragma once

// The lock readers' steps over one parsed document, so that each loader parses its text once.

#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// Parses the whole text of a lock file. Throws file_parse_error for malformed TOML.
::toml::table parse_lock_document(std::string_view text);

/// lock_version_probe over a parsed document.
std::string lock_version_probe(const ::toml::table& document);

/// ProjectLock::parse over a parsed document. Throws a TOML read error.
ProjectLock read_project_lock_document(const ::toml::table& document);

/// The records of a lock of either format through the TOML parser, before the identifier checks
/// and the git origin rewrite. Throws a lock error (Parse, LegacyFormat).
ProjectLock read_lock_records(std::string_view text);

}  // namespace plumewise::core::lock
