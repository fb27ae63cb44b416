#pragma once

#include <toml++/toml.h>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// Reads a lock of format "1.0.0" and upgrades its entries to the current records, in memory: the
/// result carries format "3.0" and this program's version. Throws file_parse_error for an entry of
/// the wrong shape or for the first entry that cannot be upgraded.
ProjectLock upgrade_legacy_lock(const ::toml::table& document);

}  // namespace plumewise::core::lock
