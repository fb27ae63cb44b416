// The OpenSSL functions the SHA-256 hashing calls, defined here to open libcrypto on the first
// hash and forward to it. Linked normally, libcrypto would be mapped, relocated and initialised
// before every command, `--version` included.

#include <openssl/evp.h>

#include <cstddef>

#include "plumewise/framework/platform/on_demand_library.hpp"

namespace {

plumewise::framework::platform::OnDemandLibrary& libcrypto_library() {
    static plumewise::framework::platform::OnDemandLibrary library(PLUMEWISE_LIBCRYPTO_SONAME);
    return library;
}

template <typename Function>
Function* libcrypto_function(const char* name) {
    return libcrypto_library().function<Function>(name);
}

}  // namespace

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() {
    static auto* const real = libcrypto_function<EVP_MD_CTX*()>("EVP_MD_CTX_new");
    return real();
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    static auto* const real = libcrypto_function<void(EVP_MD_CTX*)>("EVP_MD_CTX_free");
    real(context);
}

const EVP_MD* EVP_sha256() {
    static auto* const real = libcrypto_function<const EVP_MD*()>("EVP_sha256");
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

}  // extern "C"
