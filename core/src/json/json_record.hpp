#pragma once

// A strict reader of JSON records: duplicate keys refused, typed fields with fixed texts
// ("missing field `k`", "invalid type: string \"x\", expected a boolean"), records also accepted
// as an array of their fields in declaration order.

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::core::json {

/// A text that is not JSON, or a value its record refuses; `what()` is the reason.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The document of `text`: one value with nothing but white space after it. Throws JsonReadError,
/// also when an object names a key twice.
nlohmann::json parse_strict(std::string_view text);

/// How error texts name a value: string "x", integer `2`, boolean `true`, null, a map, a sequence.
std::string describe(const nlohmann::json& value);

/// One record, an object or an array of its fields in the order of `fields`. Keys not listed
/// are ignored.
class Record {
public:
    /// Throws JsonReadError "invalid type: ..., expected struct {name}" for any other value.
    Record(const nlohmann::json& value, std::string_view name, std::initializer_list<std::string_view> fields);

    /// The field's value; none when absent (or null, with `null_is_absent`).
    const nlohmann::json* find(std::string_view key, bool null_is_absent = true) const;
    /// The field's value; throws "missing field `key`" when absent.
    const nlohmann::json& required(std::string_view key) const;

    std::string string(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;

private:
    const nlohmann::json& value_;
    std::vector<std::string_view> fields_;
};

/// Typed reads of one value, failing with "invalid type: {describe}, expected {expected}".
std::string as_string(const nlohmann::json& value);
bool as_boolean(const nlohmann::json& value);
std::vector<std::string> as_strings(const nlohmann::json& value);
[[noreturn]] void fail_invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace plumewise::core::json
