/*
 * Hashes a whole byte string in one init, update and final pass of OpenSSL and returns the 64 raw
 * digest bytes, not hex; the owning pointer releases the context on failure too.
 */
#include "plumewise/foundation/crypto/blake2b.hpp"

#include "crypto/digest_context.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace plumewise::foundation::crypto {

std::string blake2b_512(std::string_view bytes) {
    const DigestContext context(EVP_MD_CTX_new());
    std::string digest(64, '\0');
    unsigned int length = 0;
    // The chain stops at the first failure; a length other than 64 counts as one.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("BLAKE2b-512 computation failed");
    }
    return digest;
}

}  // namespace plumewise::foundation::crypto
