#pragma once

#include <string>
#include <string_view>

namespace plumewise::foundation::crypto {

/// The 64-byte BLAKE2b-512 digest of `bytes`. libcrypto is opened on the first call; throws
/// platform::OnDemandLibraryError when it can't be.
std::string blake2b_512(std::string_view bytes);

}  // namespace plumewise::foundation::crypto
