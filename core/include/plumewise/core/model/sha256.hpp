#pragma once

// SHA-256 lives in the framework's foundation; the core names it as its own.

#include "plumewise/framework/crypto/sha256.hpp"

namespace plumewise::core {

using framework::crypto::lower_hex;
using framework::crypto::Sha256;
using framework::crypto::sha256_hex;
using framework::crypto::Sha256Digest;

}  // namespace plumewise::core
