// The OpenSSL functions the program calls (SHA-256 and BLAKE2b hashing, Ed25519 checks), defined
// here to open libcrypto on the first call and forward to it. Linked normally, libcrypto would be
// mapped, relocated and initialised before every command, `--version` included.

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>

#include "plumewise/foundation/platform/on_demand_library.hpp"

namespace {

// The library object lives in this plain function because a static inside the template below would
// exist once for each function type, giving every signature a library object of its own.
plumewise::foundation::platform::OnDemandLibrary& libcrypto_library() {
    static plumewise::foundation::platform::OnDemandLibrary library(PLUMEWISE_LIBCRYPTO_SONAME);
    return library;
}

// Nothing checks `Function` against the symbol's real signature, so the type written at each use
// must match OpenSSL's declaration; a mismatch would make the call undefined.
template <typename Function>
Function* libcrypto_function(const char* name) {
    return libcrypto_library().function<Function>(name);
}

}  // namespace

extern "C" {

// The pattern for the forwarders below: the local static resolves the symbol on the first call,
// with its initialisation guarded between threads, and later calls go straight through the
// pointer. C linkage and the header's signature let other sources call the function as usual.
EVP_MD_CTX* EVP_MD_CTX_new() {
    static auto* const real = libcrypto_function<EVP_MD_CTX*()>("EVP_MD_CTX_new");
    return real();
}

// Contexts are made and freed by the same opened library, as both forwarders share one library
// object.
void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    static auto* const real = libcrypto_function<void(EVP_MD_CTX*)>("EVP_MD_CTX_free");
    real(context);
}

const EVP_MD* EVP_sha256() {
    static auto* const real = libcrypto_function<const EVP_MD*()>("EVP_sha256");
    return real();
}

// The caller owns the fetched method; sha256.cpp holds it in a static for the life of the process.
EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* library, const char* algorithm, const char* properties) {
    static auto* const real = libcrypto_function<EVP_MD*(OSSL_LIB_CTX*, const char*, const char*)>("EVP_MD_fetch");
    return real(library, algorithm, properties);
}

const EVP_MD* EVP_blake2b512() {
    static auto* const real = libcrypto_function<const EVP_MD*()>("EVP_blake2b512");
    return real();
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
    static auto* const real = libcrypto_function<int(EVP_MD_CTX*, const EVP_MD*, ENGINE*)>("EVP_DigestInit_ex");
    return real(context, type, engine);
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
    static auto* const real = libcrypto_function<int(EVP_MD_CTX*, const void*, size_t)>("EVP_DigestUpdate");
    return real(context, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
    static auto* const real = libcrypto_function<int(EVP_MD_CTX*, unsigned char*, unsigned int*)>("EVP_DigestFinal_ex");
    return real(context, digest, size);
}

// The caller owns the returned key and frees it with EVP_PKEY_free; null means that no key could
// be made.
EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t size) {
    static auto* const real =
        libcrypto_function<EVP_PKEY*(int, ENGINE*, const unsigned char*, size_t)>("EVP_PKEY_new_raw_public_key");
    return real(type, engine, key, size);
}

void EVP_PKEY_free(EVP_PKEY* key) {
    static auto* const real = libcrypto_function<void(EVP_PKEY*)>("EVP_PKEY_free");
    real(key);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* type, ENGINE* engine,
                         EVP_PKEY* key) {
    static auto* const real =
        libcrypto_function<int(EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*)>("EVP_DigestVerifyInit");
    return real(context, key_context, type, engine, key);
}

// Only 1 means a valid signature. Failure may be 0 or negative, so the result must not be tested
// as a plain truth value.
int EVP_DigestVerify(EVP_MD_CTX* context, const unsigned char* signature, size_t signature_size,
                     const unsigned char* message, size_t message_size) {
    static auto* const real = libcrypto_function<int(EVP_MD_CTX*, const unsigned char*, size_t, const unsigned char*,
                                                     size_t)>("EVP_DigestVerify");
    return real(context, signature, signature_size, message, message_size);
}

// Clears the queue of the calling thread only.
void ERR_clear_error() {
    static auto* const real = libcrypto_function<void()>("ERR_clear_error");
    real();
}

}  // extern "C"
