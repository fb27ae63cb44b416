#pragma once

#include <nlohmann/json.hpp>

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::time {

/// A JSON record's timestamp field, for the strict record reader: RFC 3339 text with any offset
/// (see parse_rfc3339). Throws foundation::json::JsonReadError "invalid type: ..., expected
/// an RFC 3339 timestamp" for another kind of value and "invalid value: ..., expected an RFC 3339
/// timestamp (<reason>)" for text that isn't one.
UtcTime as_timestamp(const nlohmann::json& value);

}  // namespace plumewise::core::time
