#include "plumewise/foundation/crypto/ed25519.hpp"

#include "crypto/digest_context.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace plumewise::foundation::crypto {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

bool verifies(std::string_view public_key, std::string_view message, std::string_view signature) {
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key), public_key.size()));
    if (!key) return false;
    const DigestContext context(EVP_MD_CTX_new());
    // No digest: Ed25519 hashes inside the one-shot call, over the whole message.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) == 1;
}

}  // namespace

bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature) {
    if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) return false;
    const bool result = verifies(public_key, message, signature);
    // A refused signature leaves its reason on this thread's error queue, which later calls would misread.
    ERR_clear_error();
    return result;
}

}  // namespace plumewise::foundation::crypto
