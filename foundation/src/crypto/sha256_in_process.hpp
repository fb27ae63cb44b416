#pragma once

// SHA-256 computed in the program itself, for short messages: a command that only hashes a few
// names (the cache's record files are named by the hash of a path) then never loads the library
// that long messages are hashed with.

#include <span>

#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::foundation::crypto {

/// The SHA-256 of `bytes`; fast enough for messages of a few blocks only.
Sha256Digest sha256_in_process(std::span<const std::uint8_t> bytes);

}  // namespace plumewise::foundation::crypto
