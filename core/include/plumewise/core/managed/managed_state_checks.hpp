#pragma once

// What the commands that list installed skills ask of managed mode: the context loaded once and
// shared, a folder's content digest, and whether the accepted state allows that content.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

/// The content digest (current form) of the folder `path` resolves to. Throws ServiceError: Io
/// when it cannot be resolved, the digest's error otherwise.
std::string managed_digest_of_path(const std::filesystem::path& path);

/// The blocked entry whose digest is `digest`, or null.
const BlockedDigest* find_blocked_entry_by_digest(const std::vector<BlockedDigest>& blocked, std::string_view digest);

/// Whether the state allows content with `digest`. A blocked digest never is; otherwise any
/// digest when the state allows any, a listed one (a deployed skill's or one of `also_allowed`),
/// and an unlisted one only for an editable skill while the `editable` policy is not "refused".
bool managed_entry_allowed(const ManagedState& state, std::string_view digest, bool editable);

}  // namespace plumewise::core::managed
