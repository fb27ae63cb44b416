/*
 * Parses JSON text and reads typed values out of it, turning each mismatch into a `JsonReadError`
 * with a fixed wording. `parse_strict` produces the document, a `Record` wraps one value of it,
 * and the record's accessors find a field and hand it to the `as_...` functions for the type
 * check. A `Record` keeps only a reference, so the parsed document must outlive it.
 */
#include "json/json_record.hpp"

#include <set>

namespace plumewise::core::json {

using Json = nlohmann::json;

Json parse_strict(std::string_view text) {
    // One set of seen keys per object still open, innermost last. `{"a":{"a":1}}` passes because
    // the inner key goes into its own set, while `{"a":1,"a":2}` fails on the second insert.
    std::vector<std::set<std::string>> keys_of_open_objects;
    const Json::parser_callback_t refuse_duplicates = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) keys_of_open_objects.emplace_back();
        if (event == Json::parse_event_t::object_end) keys_of_open_objects.pop_back();
        if (event == Json::parse_event_t::key && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second) {
            throw JsonReadError("duplicate field `" + parsed.get<std::string>() + "`");
        }
        // Returning true keeps the value; false would make the parser drop it from the result.
        return true;
    };
    try {
        // The duplicate error thrown by the callback is not a `Json::exception`, so it passes the
        // catch below with its text unchanged.
        return Json::parse(text.begin(), text.end(), refuse_duplicates);
    } catch (const Json::exception& failure) {
        throw JsonReadError(failure.what());
    }
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        // The parser stores non-negative integers as unsigned and negative ones as signed, so both
        // must share one wording.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "map";
        case Json::value_t::array:
            return "sequence";
        default:
            return "value";
    }
}

void fail_invalid_type(const Json& value, std::string_view expected) {
    throw JsonReadError("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::string as_string(const Json& value) {
    if (!value.is_string()) fail_invalid_type(value, "a string");
    return value.get<std::string>();
}

bool as_boolean(const Json& value) {
    if (!value.is_boolean()) fail_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::vector<std::string> as_strings(const Json& value) {
    if (!value.is_array()) fail_invalid_type(value, "a sequence");
    std::vector<std::string> items;
    for (const Json& item : value) items.push_back(as_string(item));
    return items;
}

Record::Record(const Json& value, std::string_view name, std::initializer_list<std::string_view> fields)
    : value_(value), fields_(fields) {
    if (!value.is_object() && !value.is_array()) fail_invalid_type(value, "struct " + std::string(name));
    // Only a longer array is refused. A shorter one is accepted and its trailing fields count as
    // absent: with fields a, b, c, the array `[1,2]` leaves c missing.
    if (value.is_array() && value.size() > fields_.size()) {
        throw JsonReadError("invalid length " + std::to_string(value.size()) + ", expected struct " +
                            std::string(name) + " with " + std::to_string(fields_.size()) + " elements");
    }
}

// An object is searched by key, an array by the key's position in `fields_`. A key left out of the
// constructor's list is thus still found in an object but never in an array, so the list must name
// every field that is read.
const Json* Record::find(std::string_view key, bool null_is_absent) const {
    const Json* found = nullptr;
    if (value_.is_object()) {
        const auto it = value_.find(key);
        if (it != value_.end()) found = &*it;
    } else {
        for (std::size_t i = 0; i < fields_.size() && i < value_.size(); ++i)
            if (fields_[i] == key) found = &value_[i];
    }
    if (found && null_is_absent && found->is_null()) return nullptr;
    return found;
}

const Json& Record::required(std::string_view key) const {
    // Null is kept as a value here, so a null field is reported as an invalid type by the typed
    // read rather than as missing.
    const Json* found = find(key, false);
    if (!found) throw JsonReadError("missing field `" + std::string(key) + "`");
    return *found;
}

std::string Record::string(std::string_view key) const { return as_string(required(key)); }

std::optional<std::string> Record::optional_string(std::string_view key) const {
    // Absent and null both give none, but a value of another type still throws.
    const Json* found = find(key);
    if (!found) return std::nullopt;
    return as_string(*found);
}

bool Record::boolean(std::string_view key) const { return as_boolean(required(key)); }

std::vector<std::string> Record::strings(std::string_view key) const { return as_strings(required(key)); }

}  // namespace plumewise::core::json
