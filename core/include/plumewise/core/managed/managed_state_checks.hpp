#pragma once

// What the commands that list installed skills and the change gate ask of an accepted state: a
// folder's content digest, and whether the state allows that content.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_state.hpp"

namespace plumewise::core::managed {

/// The content digest (current form) of the folder `path` resolves to. Throws ServiceError: Io
/// when it cannot be resolved, the digest's error otherwise.
std::string managed_digest_of_path(const std::filesystem::path& path);

/// The blocked entry whose digest is `digest`, or null.
const BlockedDigest* find_blocked_entry_by_digest(const std::vector<BlockedDigest>& blocked, std::string_view digest);

/// Whether the digest is not blocked and the state allows it: any digest when `allowed` is
/// "any", else a listed skill's digest or one of `also_allowed`.
bool state_lists_digest(const ManagedState& state, std::string_view digest);

/// Whether editable local skills are refused whatever their digest: `editable` is "refused",
/// `allowed` isn't "any" and the state comes from a URL source.
bool refuses_editable(const ManagedState& state, const ManagedSource& source);

/// Whether the state allows content with `digest` from `source`. A blocked digest never is;
/// otherwise a digest state_lists_digest accepts, and an unlisted one only for an editable skill
/// that the state doesn't refuse.
bool managed_entry_allowed(const ManagedState& state, const ManagedSource& source, std::string_view digest,
                           bool editable);

}  // namespace plumewise::core::managed
