/*
 * Reads a JSON string as a UtcTime through parse_rfc3339 and rethrows its TimestampParseError as a
 * JsonReadError that carries the address of the offending value.
 */
#include "plumewise/core/time/json_timestamp.hpp"

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::time {

UtcTime as_timestamp(const nlohmann::json& value) {
    namespace json_input = foundation::json;
    constexpr std::string_view kExpected = "an RFC 3339 timestamp";
    if (!value.is_string()) json_input::fail_invalid_type(value, kExpected);
    try {
        return parse_rfc3339(value.get<std::string>());
    } catch (const TimestampParseError& failure) {
        // The parser's reason closes the message in parentheses, as in "(trailing input)".
        throw json_input::JsonReadError("invalid value: " + json_input::describe(value) + ", expected " +
                                            std::string(kExpected) + " (" + failure.what() + ")",
                                        &value);
    }
}

}  // namespace plumewise::core::time
