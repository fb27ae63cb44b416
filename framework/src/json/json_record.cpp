/*
 * Turns JSON text into typed values. The text is first parsed into a document in which no object
 * may repeat a key; the `as_` functions and `RecordReader` then take values out of it and throw
 * `JsonReadError` on a mismatch. Such errors carry the address of the refused value, which
 * `placed` searches for in the document, so the document must stay alive and in place until then.
 * A `RecordReader` needs its bindings before `read` is called, in the order in which an array
 * would list the fields.
 */
#include "plumewise/framework/json/json_record.hpp"

#include <algorithm>
#include <set>

#include "plumewise/framework/json/bounded_json.hpp"

namespace plumewise::framework::json_input {

using Json = nlohmann::json;

namespace {

// Both forms refuse the same texts; the located one ends each message with its place.
Json parse_document(std::string_view text, bool located) {
    // One set for each object now open, the innermost last. `{"a":{"a":1}}` passes because the two
    // keys fall into different sets, while `{"a":1,"a":2}` is refused.
    std::vector<std::set<std::string>> keys_of_open_objects;
    const framework::json_input::LocatedCallback refuse_duplicates = [&](int, Json::parse_event_t event, Json& parsed,
                                                                         std::size_t bytes_read) {
        if (event == Json::parse_event_t::object_start) keys_of_open_objects.emplace_back();
        if (event == Json::parse_event_t::object_end) keys_of_open_objects.pop_back();
        if (event == Json::parse_event_t::key && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second) {
            const std::string message = "duplicate field `" + parsed.get<std::string>() + "`";
            throw JsonReadError(located ? message + position_suffix(text, bytes_read) : message);
        }
        // Returning false would make the parser drop the value from the document.
        return true;
    };
    try {
        return framework::json_input::parse_bounded_json_located(text, refuse_duplicates);
    } catch (const framework::json_input::JsonInputError& failure) {
        throw JsonReadError(located ? failure.reason() + position_suffix(text, failure.bytes_read()) : failure.what());
    }
}

}  // namespace

Json parse_strict(std::string_view text) { return parse_document(text, false); }

Json parse_strict_located(std::string_view text) { return parse_document(text, true); }

// Scalars are shown with their value, so `integer `5`` and `string "5"` can be told apart;
// containers are named by kind only, which keeps messages short.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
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

// Does not return, and `unsigned_at_most` relies on that for its last path. Pass the element
// inside the document and not a copy, since its address goes into the error.
void fail_invalid_type(const Json& value, std::string_view expected) {
    throw JsonReadError("invalid type: " + describe(value) + ", expected " + std::string(expected), &value);
}

std::string as_string(const Json& value) {
    if (!value.is_string()) fail_invalid_type(value, "a string");
    return value.get<std::string>();
}

namespace {

std::uint64_t unsigned_at_most(const Json& value, std::uint64_t max, std::string_view expected) {
    // Past 2^64-1, a fraction or an exponent, nlohmann reads a float; below 0, a signed integer.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return value.get<std::uint64_t>();
    // The parser stores "-0" as a signed integer, so the unsigned test above misses it.
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;  // "-0"
    // An integer out of range is an invalid value, anything else an invalid type: for `as_u32`,
    // 4294967296 gives the first and 1.0 the second.
    if (value.is_number_integer()) {
        throw JsonReadError("invalid value: " + describe(value) + ", expected " + std::string(expected), &value);
    }
    fail_invalid_type(value, expected);
}

}  // namespace

std::uint64_t as_count(const Json& value) {
    return unsigned_at_most(value, UINT64_MAX, "an unsigned 64-bit integer");
}

std::uint32_t as_u32(const Json& value) {
    return static_cast<std::uint32_t>(unsigned_at_most(value, UINT32_MAX, "an unsigned 32-bit integer"));
}

bool as_boolean(const Json& value) {
    if (!value.is_boolean()) fail_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::vector<std::string> as_strings(const Json& value) {
    if (!value.is_array()) fail_invalid_type(value, "a sequence");
    std::vector<std::string> items;
    // The error for a wrong item points to that item and not to the whole array.
    for (const Json& item : value) items.push_back(as_string(item));
    return items;
}

RecordReader::RecordReader(const Json& value, std::string_view expected) : value_(value), expected_(expected) {
    // A record may be an object, read by key, or an array, read by position.
    if (!value.is_object() && !value.is_array()) fail_invalid_type(value, expected);
}

// The binding has no reader, so the value is passed over, yet the key still takes up a position in
// the array form.
void RecordReader::ignore(std::string_view key) { bind(key, false, nullptr); }

void RecordReader::bind(std::string_view key, bool required, std::function<void(const Json&)> read) {
    bindings_.push_back({std::string(key), required, std::move(read)});
}

// A null pointer means the field is absent; a field holding JSON null is found like any other.
const Json* RecordReader::find(std::size_t position) const {
    const Binding& binding = bindings_[position];
    if (value_.is_array()) return position < value_.size() ? &value_[position] : nullptr;
    const auto it = value_.find(binding.key);
    return it == value_.end() ? nullptr : &*it;
}

void RecordReader::read() {
    // Three bindings and an array of four give "invalid length 4". A shorter array gets past this
    // test and fails later only if a required field is missing. Keys of an object that have no
    // binding are not reported.
    if (value_.is_array() && value_.size() > bindings_.size()) {
        throw JsonReadError("invalid length " + std::to_string(value_.size()) + ", expected " + expected_ + " with " +
                            std::to_string(bindings_.size()) + " elements",
                            &value_);
    }
    // Objects keep their keys sorted, so reading in key order is reading the object in order.
    std::vector<std::size_t> order(bindings_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (value_.is_object()) {
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bindings_[a].key < bindings_[b].key; });
    }
    for (const std::size_t position : order) {
        const Binding& binding = bindings_[position];
        const Json* found = find(position);
        if (found == nullptr || !binding.read) continue;
        // Null in an optional field counts as absent. In a required field it goes to the reader,
        // which decides whether null is acceptable.
        if (found->is_null() && !binding.required) continue;
        binding.read(*found);
    }
    // Runs after all the readers, so a field of the wrong type is reported before a missing one.
    // Missing fields are reported in binding order.
    for (std::size_t position = 0; position < bindings_.size(); ++position) {
        if (bindings_[position].required && find(position) == nullptr) {
            throw JsonReadError("missing field `" + bindings_[position].key + "`", &value_);
        }
    }
}

}  // namespace plumewise::framework::json_input
