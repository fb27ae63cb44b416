#pragma once

// Puts one verified store entry into an agent's skills folder as the skill's folder: a directory
// link into the store, or where links are refused a copy checked against the store. A placement
// is all or nothing for its folder.

#include <filesystem>
#include <string_view>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/deployment_records.hpp"

namespace plumewise::core::managed {

/// Places `store_entry` as `target`/`id` and gives Link or Copy. The new content is built under
/// ".<id>.tmp-<32 hex>" and swapped in, an old folder moving aside as ".<id>.old-<32 hex>" (and
/// back when the swap fails). Leftovers of such names from a run that was killed are removed
/// first. Throws ServiceError Custom: "unsafe skill id: <id>", "skill source is not a directory:
/// <path>", "skill source contains a symbolic link, refusing to copy: <path>", "copied skill
/// does not match its source at <relative path>: <reason>", "filesystem error: <error>".
OwnershipMode place_managed_skill(const ApplyInput& input, const std::filesystem::path& store_entry,
                                  const std::filesystem::path& target, std::string_view id);

}  // namespace plumewise::core::managed
