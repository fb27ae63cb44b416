/*
 * Parses JSON text, reads typed values from the finished document and reports misfits as
 * JsonReadError. The error carries the refused value's address, and placed() finds it by comparing
 * addresses, so readers must be given values inside the document, not copies. Repeated keys are
 * either refused during the parse, by parse_strict and parse_strict_located, or noted by
 * RepeatedMembers::parse and refused once a read asks about them while a Scope is active on the
 * same thread. RecordTree accepts a record as an object or as an array of fields in key order.
 */
#include "plumewise/foundation/json/json_record.hpp"

#include <algorithm>
#include <set>

#include "plumewise/foundation/json/bounded_json.hpp"
#include "json/json_path.hpp"

namespace plumewise::foundation::json {

using Json = nlohmann::json;

namespace {

// Both forms refuse the same texts; the located one ends each message with its place.
Json parse_document(std::string_view text, bool located) {
    // One set for each open object, innermost last, so the same key in a nested or sibling object
    // is not a duplicate: `{"a":{"a":1}}` passes, `{"a":1,"a":2}` does not.
    std::vector<std::set<std::string>> keys_of_open_objects;
    const foundation::json::LocatedCallback refuse_duplicates = [&](int, Json::parse_event_t event, Json& parsed,
                                                                         std::size_t bytes_read) {
        if (event == Json::parse_event_t::object_start) keys_of_open_objects.emplace_back();
        if (event == Json::parse_event_t::object_end) keys_of_open_objects.pop_back();
        if (event == Json::parse_event_t::key && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second) {
            const std::string message = "duplicate field `" + parsed.get<std::string>() + "`";
            throw JsonReadError(located ? message + position_suffix(text, bytes_read) : message);
        }
        // True tells the parser to keep the value; false would drop it from the document.
        return true;
    };
    try {
        return foundation::json::parse_bounded_json_located(text, refuse_duplicates);
    } catch (const foundation::json::JsonInputError& failure) {
        throw JsonReadError(located ? failure.reason() + position_suffix(text, failure.bytes_read()) : failure.what());
    }
}

}  // namespace

Json parse_strict(std::string_view text) { return parse_document(text, false); }

Json parse_strict_located(std::string_view text) { return parse_document(text, true); }

// Scalars are shown with their value, containers only by kind, so a large one cannot flood the
// message. dump() already puts quotes around a string.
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

void fail_invalid_type(const Json& value, std::string_view expected) {
    throw JsonReadError("invalid type: " + describe(value) + ", expected " + std::string(expected), &value);
}

std::string as_string(const Json& value) {
    if (!value.is_string()) fail_invalid_type(value, "a string");
    return value.get<std::string>();
}

std::uint64_t as_count(const Json& value) {
    constexpr std::string_view kCount = "an unsigned 64-bit integer";
    // Past 2^64-1, a fraction or an exponent, nlohmann reads a float; below 0, a signed integer.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The parser stores "-0" as a signed integer, so it has to be let through before the refusal
    // of negatives below.
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;  // "-0"
    // -3 has the right type but is out of range, hence "invalid value"; 2.0 or 1e3 arrives as a
    // float and falls through to "invalid type".
    if (value.is_number_integer()) {
        throw JsonReadError("invalid value: " + describe(value) + ", expected " + std::string(kCount), &value);
    }
    fail_invalid_type(value, kCount);
}

bool as_boolean(const Json& value) {
    if (!value.is_boolean()) fail_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::vector<std::string> as_strings(const Json& value) {
    if (!value.is_array()) fail_invalid_type(value, "a sequence");
    std::vector<std::string> items;
    // A wrong item is reported by its own address, so the error points at the item and not at the
    // whole sequence.
    for (const Json& item : value) items.push_back(as_string(item));
    return items;
}

double as_double(const Json& value) {
    // Integers pass too and are converted, so 3 reads as 3.0.
    if (!value.is_number()) fail_invalid_type(value, "a number");
    return value.get<double>();
}

// The value must already be known to be a string, since get<std::string>() throws the library's
// own exception otherwise. With one accepted name the text ends "expected `a`", with two "expected
// one of `a`, `b`".
void fail_unknown_variant(const Json& value, const std::vector<std::string_view>& accepted) {
    std::string message = "unknown variant `" + value.get<std::string>() + "`, expected ";
    if (accepted.size() == 1) message += "`" + std::string(accepted.front()) + "`";
    if (accepted.size() > 1) message += "one of ";
    for (std::size_t i = 0; accepted.size() > 1 && i < accepted.size(); ++i)
        message += (i == 0 ? "`" : ", `") + std::string(accepted[i]) + "`";
    throw JsonReadError(message, &value);
}

RecordTree::RecordTree(const Json& value, std::string_view expected, std::size_t leading)
    : value_(&value), expected_(expected), leading_(leading) {
    if (!value.is_object() && !value.is_array()) fail_invalid_type(value, expected);
}

// Objects keep their keys sorted, so their members come in key order. The array form holds the
// fields in order: too many, or too few for the required ones, is a length error.
std::vector<RecordTree::Entry> RecordTree::entries(std::span<const record::BoundKey> keys) const {
    std::vector<Entry> found;
    if (value_->is_object()) {
        for (auto member = value_->begin(); member != value_->end(); ++member) found.push_back({member.key(), *member});
        return found;
    }
    // The first leading_ elements are not fields of this record. With 5 elements and leading_ 2, 3
    // are given; the comparison keeps the unsigned subtraction from wrapping when the array is
    // shorter than that.
    const std::size_t given = value_->size() > leading_ ? value_->size() - leading_ : 0;
    bool short_of_required = false;
    // Only the keys past the given elements matter. With 4 keys and 3 elements, the array is
    // accepted if the fourth key is not Required, and that key then gets no entry.
    for (std::size_t position = given; position < keys.size(); ++position)
        short_of_required = short_of_required || keys[position].presence == record::Presence::Required;
    if (given > keys.size() || short_of_required) {
        throw JsonReadError("invalid length " + std::to_string(given) + ", expected " + expected_ + " with " +
                                std::to_string(keys.size()) + " elements",
                            value_);
    }
    for (std::size_t position = 0; position < given; ++position) {
        found.push_back({keys[position].key, (*value_)[leading_ + position]});
    }
    return found;
}

// Array elements have no names to repeat, so only the object form is checked.
void RecordTree::before_read(const Entry& entry, bool) const {
    if (value_->is_object()) refuse_repeated_member(*value_, entry.key);
}

void RecordTree::missing(std::string_view key) const {
    // An absent field has no value to point at, so the error points at the record that lacks it.
    throw JsonReadError("missing field `" + std::string(key) + "`", value_);
}

namespace {

// Null until a Scope is opened on this thread, and then refuse_repeated_member does nothing.
thread_local const RepeatedMembers* current_members = nullptr;

}  // namespace

// Fills the caller's document and notes repeats without refusing them. The result holds addresses
// inside that document, so it must not be moved, changed or destroyed while the result is in use.
RepeatedMembers RepeatedMembers::parse(std::string_view text, Json& document) {
    struct Found {
        JsonPath object;
        std::string key;
        std::size_t bytes_read;
    };
    std::vector<Found> found;
    std::vector<std::set<std::string>> keys_of_open_objects;
    JsonPathTracker tracker;
    const LocatedCallback note_repeats = [&](int, Json::parse_event_t event, Json& parsed, std::size_t bytes_read) {
        // The tracker goes first: on an end event it must drop the closed container's frame before
        // completed() advances the parent, or later paths would carry wrong indexes.
        tracker.on_event(event, parsed);
        if (event == Json::parse_event_t::object_start) keys_of_open_objects.emplace_back();
        if (event == Json::parse_event_t::object_end) keys_of_open_objects.pop_back();
        if (event == Json::parse_event_t::key && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second) {
            // At a key event, path() leads to the object that holds the key, without the key
            // itself.
            found.push_back({tracker.path(), parsed.get<std::string>(), bytes_read});
        }
        if (event == Json::parse_event_t::value || event == Json::parse_event_t::object_end ||
            event == Json::parse_event_t::array_end) {
            tracker.completed();
        }
        return true;
    };
    try {
        document = parse_bounded_json_located(text, note_repeats);
    } catch (const JsonInputError& failure) {
        throw JsonReadError(failure.reason() + position_suffix(text, failure.bytes_read()));
    }
    RepeatedMembers members;
    // Paths become addresses only now, because values can move in memory while the document is
    // still being built. A path that no longer leads to a value is dropped.
    for (Found& repeat : found) {
        if (const Json* object = value_at(document, repeat.object))
            members.members_.push_back({object, std::move(repeat.key), repeat.bytes_read});
    }
    return members;
}

std::optional<std::size_t> RepeatedMembers::repeated(const Json& object, std::string_view key) const {
    // Repeats are stored in text order, so for a key given three times this returns the place of
    // the second. The object is matched by address, not by content.
    for (const Member& member : members_)
        if (member.object == &object && member.key == key) return member.bytes_read;
    return std::nullopt;
}

const RepeatedMembers* RepeatedMembers::current() { return current_members; }

// Scopes can nest: each remembers the one before it and puts it back when it ends. Only a pointer
// is kept, so the members must outlive the scope.
RepeatedMembers::Scope::Scope(const RepeatedMembers& members) : previous_(current_members) { current_members = &members; }

RepeatedMembers::Scope::~Scope() { current_members = previous_; }

void refuse_repeated_member(const Json& object, std::string_view key) {
    const RepeatedMembers* members = RepeatedMembers::current();
    if (members == nullptr) return;
    // Passing the place along matters: placed() uses it directly, where the object's address alone
    // would lead to the object's end.
    if (const auto at = members->repeated(object, key))
        throw JsonReadError("duplicate field `" + std::string(key) + "`", &object, at);
}

}  // namespace plumewise::foundation::json
