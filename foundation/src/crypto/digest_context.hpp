#pragma once

// An owned OpenSSL digest context, shared by the digests and the signature check.

#include <openssl/evp.h>

#include <memory>

namespace plumewise::foundation::crypto {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

}  // namespace plumewise::foundation::crypto
