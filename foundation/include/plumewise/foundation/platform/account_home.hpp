#pragma once

// The home folder the system's user database records for an account, whatever HOME says.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace plumewise::foundation::platform {

/// The account's home folder, or nothing when the database has no entry or an empty one. Safe
/// to call from several threads at once.
std::optional<std::filesystem::path> account_home(uid_t account);

}  // namespace plumewise::foundation::platform
