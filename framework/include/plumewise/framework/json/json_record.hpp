#pragma once

// A strict reader of JSON records: duplicate keys refused, typed fields with fixed texts
// ("missing field `k`", "invalid type: string \"x\", expected a boolean"), records also accepted
// as an array of their fields in declaration order. read_located also places every failure in
// the text, for wire formats whose peers expect " at line L column C".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/containers/optional_value.hpp"

namespace plumewise::framework::json_input {

/// A text that is not JSON, or a value its record refuses; `what()` is the reason.
class JsonReadError : public std::runtime_error {
public:
    /// `value`: the refused value inside the document being read, when a typed read refused one.
    explicit JsonReadError(const std::string& message, const nlohmann::json* value = nullptr)
        : std::runtime_error(message), value_(value) {}
    const nlohmann::json* value() const { return value_; }

private:
    const nlohmann::json* value_;
};

/// The document of `text`: one value with nothing but white space after it. Throws JsonReadError,
/// also when an object names a key twice.
nlohmann::json parse_strict(std::string_view text);

/// As parse_strict, with " at line L column C" after every message, computed from the byte the
/// parser stopped at.
nlohmann::json parse_strict_located(std::string_view text);

/// `failure`, raised while reading `document` (parsed from `text`), with the place of the value it
/// refused (the end of that value) after its message; the end of the text when the value is unknown.
JsonReadError placed(const JsonReadError& failure, const nlohmann::json& document, std::string_view text);

/// " at line L column C" for the last of the first `bytes_read` bytes of `text`, both counted from 1.
std::string position_suffix(std::string_view text, std::size_t bytes_read);

/// Parses `text` strictly and reads the document with `read`; every JsonReadError it raises
/// carries its place in the text.
template <class Read>
auto read_located(std::string_view text, Read read) {
    const nlohmann::json document = parse_strict_located(text);
    try {
        return read(document);
    } catch (const JsonReadError& failure) {
        throw placed(failure, document, text);
    }
}

/// How error texts name a value: string "x", integer `2`, boolean `true`, null, a map, a sequence.
std::string describe(const nlohmann::json& value);

/// Reads one record, an object or an array of its fields in binding order, as the TOML record
/// reader does: the record binds each of its keys to a field, then `read()` reads the object's
/// bound keys in ascending order (so of two bad values the one under the lower key is reported;
/// keys without a binding are ignored) and afterwards fails on the first missing required key in
/// binding order. Null counts as absent for optional keys. Fields of absent keys keep their value.
///
///     SourceIndexEntry entry;
///     RecordReader record(value, "struct SourceIndexEntry");
///     record.required("skill", entry.skill);
///     record.optional("versions", entry.versions);
///     record.read();
class RecordReader {
public:
    /// Throws JsonReadError "invalid type: ..., expected {expected}" unless `value` is an object
    /// or an array; an array longer than the bindings fails in `read()`.
    RecordReader(const nlohmann::json& value, std::string_view expected);

    /// Binds a key that must be present, read with `read_as` of the field's type.
    template <class T>
    void required(std::string_view key, T& field) {
        bind(key, true, reader_into(field, [](const nlohmann::json& value) { return read_as<T>(value); }));
    }
    /// Binds a key that must be present, read with `read`.
    template <class T, class Read>
    void required(std::string_view key, T& field, Read read) {
        bind(key, true, reader_into(field, std::move(read)));
    }
    /// Binds a key that may be absent or null; `std::optional` fields take the contained type.
    template <class T>
    void optional(std::string_view key, T& field) {
        using Plain = framework::containers::optional_value_t<T>;
        bind(key, false, reader_into(field, [](const nlohmann::json& value) { return read_as<Plain>(value); }));
    }
    /// Binds a key that may be absent or null, read with `read`.
    template <class T, class Read>
    void optional(std::string_view key, T& field, Read read) {
        bind(key, false, reader_into(field, std::move(read)));
    }
    /// Holds a key's place (in the array form) without reading it.
    void ignore(std::string_view key);

    /// Reads the bound keys; see the class comment for the order of failures.
    void read();

    /// A value's typed read: std::string, bool, std::uint32_t, std::uint64_t (a count),
    /// std::vector<std::string>.
    template <class T>
    static T read_as(const nlohmann::json& value);

private:
    template <class T, class Read>
    static std::function<void(const nlohmann::json&)> reader_into(T& field, Read read) {
        return [&field, read = std::move(read)](const nlohmann::json& value) { field = read(value); };
    }

    struct Binding {
        std::string key;
        bool required;
        std::function<void(const nlohmann::json&)> read;
    };

    void bind(std::string_view key, bool required, std::function<void(const nlohmann::json&)> read);
    const nlohmann::json* find(std::size_t position) const;

    const nlohmann::json& value_;
    std::string expected_;
    std::vector<Binding> bindings_;
};

/// Typed reads of one value, failing with "invalid type: {describe}, expected {expected}".
std::string as_string(const nlohmann::json& value);
bool as_boolean(const nlohmann::json& value);
/// A count: an integer from 0 to 2^64-1 written without fraction or exponent.
std::uint64_t as_count(const nlohmann::json& value);
/// The same from 0 to 2^32-1.
std::uint32_t as_u32(const nlohmann::json& value);
std::vector<std::string> as_strings(const nlohmann::json& value);
[[noreturn]] void fail_invalid_type(const nlohmann::json& value, std::string_view expected);

/// A reader of a sequence whose elements are each read with `read`.
template <class Read>
auto list_of(Read read) {
    return [read](const nlohmann::json& value) {
        if (!value.is_array()) fail_invalid_type(value, "a sequence");
        std::vector<std::invoke_result_t<Read, const nlohmann::json&>> elements;
        for (const nlohmann::json& element : value) elements.push_back(read(element));
        return elements;
    };
}

template <>
inline std::string RecordReader::read_as<std::string>(const nlohmann::json& value) {
    return as_string(value);
}
template <>
inline bool RecordReader::read_as<bool>(const nlohmann::json& value) {
    return as_boolean(value);
}
template <>
inline std::uint64_t RecordReader::read_as<std::uint64_t>(const nlohmann::json& value) {
    return as_count(value);
}
template <>
inline std::uint32_t RecordReader::read_as<std::uint32_t>(const nlohmann::json& value) {
    return as_u32(value);
}
template <>
inline std::vector<std::string> RecordReader::read_as<std::vector<std::string>>(const nlohmann::json& value) {
    return as_strings(value);
}

}  // namespace plumewise::framework::json_input
