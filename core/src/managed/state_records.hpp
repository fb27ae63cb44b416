#pragma once

// The JSON records of a signed state as the strict record reader reads them. Each throws
// foundation::json::JsonReadError with the reader's text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/managed_state.hpp"

namespace plumewise::core::managed {

struct Signature {
    std::string keyid;  ///< empty when missing
    std::string sig;
};

struct Envelope {
    std::string payload_type;
    std::string payload;
    std::vector<Signature> signatures;
};

Envelope read_envelope(std::string_view bytes);
/// The payload's format_version alone; every other member is ignored.
std::uint32_t read_format_version(std::string_view payload);
ManagedState read_managed_state(std::string_view payload);

}  // namespace plumewise::core::managed
