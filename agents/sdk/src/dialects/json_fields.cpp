/*
 * Reads JSON fields without throwing on an unexpected shape: a missing field or a wrong type comes
 * back as null, nullopt or false. The field readers go through `member`, which accepts a null
 * pointer, so nested lookups can be chained and checked once at the end.
 */
#include "plumewise/agents/sdk/dialects/json_fields.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::dialects {

// The pointer leads into `value`, so it lasts only as long as that JSON stays unchanged. A field
// holding JSON null still gives a non-null pointer.
const nlohmann::json* member(const nlohmann::json* value, std::string_view name) {
    if (!value || !value->is_object()) return nullptr;
    auto found = value->find(name);
    return found == value->end() ? nullptr : &*found;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view name) { return member(&value, name); }

std::optional<std::string> string_field(const nlohmann::json* value, std::string_view name) {
    const nlohmann::json* found = member(value, name);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> string_field(const nlohmann::json& value, std::string_view name) {
    return string_field(&value, name);
}

std::optional<std::uint64_t> count_field(const nlohmann::json* value, std::string_view name) {
    const nlohmann::json* found = member(value, name);
    if (!found) return std::nullopt;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    // JSON built in code may store a non-negative number as signed; -1, 2.0 and "2" give nullopt.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
    return std::nullopt;
}

bool field_is(const nlohmann::json& value, std::string_view name, std::string_view text) {
    const nlohmann::json* found = member(value, name);
    return found && found->is_string() && found->get_ref<const std::string&>() == text;
}

bool is_non_blank(std::string_view text) { return !foundation::text::trim_unicode_white_space(text).empty(); }

std::string compact_json(const nlohmann::json& value) {
    // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw; indent -1
    // keeps the text on one line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plumewise::agents::sdk::dialects
