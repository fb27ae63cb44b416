/*
 * Implements checked access to the members of one JSON object for the Claude parser. Required
 * readers throw a Refusal through fail, with the context placed before the member's name; optional
 * readers turn a missing or wrongly typed member into nullopt. Callers thus decide by the reader
 * they pick whether a bad member ends the parse or is ignored.
 */
#include "claude_members.hpp"

#include <limits>

namespace plumewise::agents::sdk::dialects::claude {

namespace {

// The JSON library also counts unsigned values as integers, so those are checked against the
// signed maximum first. 9223372036854775807 passes, while 9223372036854775808 would not survive
// the conversion and is rejected.
bool fits_int64(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

}  // namespace

std::string_view json_type_name(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "bool";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    if (value.is_array()) return "array";
    return "object";
}

void Members::fail(std::string_view detail) const {
    throw Refusal{std::string(context_) + ": " + std::string(detail)};
}

std::string Members::required_string(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end()) fail(name);
    // A null member lands here and is reported as "got null", while required_object treats null as
    // missing.
    if (!found->is_string()) fail(std::string(name) + " (expected string, got " + std::string(json_type_name(*found)) + ")");
    return found->get<std::string>();
}

const nlohmann::json& Members::required_object(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) fail(name);
    if (!found->is_object()) fail(std::string(name) + " (expected object, got " + std::string(json_type_name(*found)) + ")");
    // The reference points into the parsed line, so it is valid only while that JSON value lives
    // unchanged.
    return *found;
}

std::int64_t Members::required_integer(std::string_view name) const {
    auto found = object_.find(name);
    // A float, a string and an integer out of range are all refused with the bare name, just like
    // a missing member.
    if (found == object_.end() || !fits_int64(*found)) fail(name);
    return found->get<std::int64_t>();
}

bool Members::required_bool(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end() || !found->is_boolean()) fail(name);
    return found->get<bool>();
}

std::optional<std::string> Members::optional_string(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> Members::optional_integer(std::string_view name) const {
    auto found = object_.find(name);
    // An integer too large for 64 signed bits is dropped here, not clamped.
    if (found == object_.end() || !fits_int64(*found)) return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<double> Members::optional_number(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<nlohmann::json> Members::optional_value(std::string_view name) const {
    auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return std::nullopt;
    // Returns a copy, so the result does not depend on the source line.
    return *found;
}

}  // namespace plumewise::agents::sdk::dialects::claude
