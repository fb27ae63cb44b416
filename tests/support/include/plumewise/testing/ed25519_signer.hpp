#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// An Ed25519 key pair made by the openssl program, which also makes every signature: a signer
/// independent of the program's own checks. Nothing of it outlives the object.
class Ed25519TestSigner {
public:
    Ed25519TestSigner();

    /// The raw 32-byte public key in standard base64, as `managed.toml` pins it.
    const std::string& public_key_base64() const { return public_key_base64_; }

    /// The 64-byte signature of `message`, in standard base64.
    std::string sign_base64(std::string_view message) const;

    /// The signature, in base64, that a managed state envelope carries for `payload`: made over the
    /// DSSE pre-authentication encoding with the managed-state payload type.
    std::string envelope_signature(std::string_view payload) const;

    /// `payload` wrapped into a managed-state envelope with one signature for `key_id`.
    std::string envelope(std::string_view payload, std::string_view key_id) const;

private:
    ScratchDir dir_;
    std::string public_key_base64_;
};

/// The managed-state payload type.
inline constexpr std::string_view kTestManagedStateType = "application/vnd.plumewise.managed-state+json";

/// `bytes` in standard base64 with padding.
std::string test_base64(std::string_view bytes);

}  // namespace plumewise::testing
