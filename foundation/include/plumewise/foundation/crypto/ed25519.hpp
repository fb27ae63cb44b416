#pragma once

#include <cstddef>
#include <string_view>

namespace plumewise::foundation::crypto {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

/// Whether `signature` is a pure Ed25519 signature (RFC 8032, never the pre-hashed variant) of
/// `message` under the raw `public_key`. A key of other than 32 bytes or a signature of other than
/// 64 never verifies. libcrypto is opened on the first call; throws
/// platform::OnDemandLibraryError when it can't be.
bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace plumewise::foundation::crypto
