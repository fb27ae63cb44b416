#pragma once

// A strict reader of JSON records: duplicate keys refused, typed fields with fixed texts
// ("missing field `k`", "invalid type: string \"x\", expected a boolean"), records also accepted
// as an array of their fields in declaration order. read_located also places every failure in
// the text, for wire formats whose peers expect " at line L column C".

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/record/record_reader.hpp"

namespace plumewise::foundation::json {

/// A text that is not JSON, or a value its record refuses; `what()` is the reason.
class JsonReadError : public std::runtime_error {
public:
    /// `value`: the refused value inside the document being read, when a typed read refused one;
    /// `bytes_read`: where in the text the failure lies, when the reader knows it already.
    explicit JsonReadError(const std::string& message, const nlohmann::json* value = nullptr,
                           std::optional<std::size_t> bytes_read = std::nullopt)
        : std::runtime_error(message), value_(value), bytes_read_(bytes_read) {}
    const nlohmann::json* value() const { return value_; }
    const std::optional<std::size_t>& bytes_read() const { return bytes_read_; }

private:
    const nlohmann::json* value_;
    std::optional<std::size_t> bytes_read_;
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

/// The members that an object of a text names more than once, kept while that text's records are
/// read with read_record_text. Repeated keys are allowed in a parsed document (the last one wins);
/// only a record refuses its own repeated fields, so values held as JSON keep the later value.
class RepeatedMembers;

/// Reads a record from a text: `read` gets the parsed document (of every repeated key the last
/// value), the records it reads refuse their own repeated fields ("duplicate field `k`"), and
/// every JsonReadError it raises carries its place in the text. Reading an already parsed value
/// is calling `read` on it: repeated keys are gone there, so they are no error.
template <class Read>
auto read_record_text(std::string_view text, Read read);

/// Throws "duplicate field `key`" when the text being read by read_record_text names `key` twice
/// in `object`; for readers that take a member without a RecordReader (a tag, say).
void refuse_repeated_member(const nlohmann::json& object, std::string_view key);

/// How error texts name a value: string "x", integer `2`, boolean `true`, null, a map, a sequence.
std::string describe(const nlohmann::json& value);

/// Typed reads of one value, failing with "invalid type: {describe}, expected {expected}".
std::string as_string(const nlohmann::json& value);
bool as_boolean(const nlohmann::json& value);
/// A count: an integer from 0 to 2^64-1 written without fraction or exponent.
std::uint64_t as_count(const nlohmann::json& value);
/// An integer within the range of T (u32, u64, i32 or i64) written without fraction or exponent:
/// another kind of value is an invalid type, an integer out of range an invalid value.
template <std::integral T>
T as_integer(const nlohmann::json& value);
/// Any number, integers converted; expects "a number".
double as_double(const nlohmann::json& value);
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

/// Fails with "unknown variant `{value}`, expected ..." at `value`, a string.
[[noreturn]] void fail_unknown_variant(const nlohmann::json& value, const std::vector<std::string_view>& accepted);

/// The words that name an enumeration's values in JSON, in declaration order. An unknown word is
/// "unknown variant `x`, expected one of `a`, `b`" (or "expected `a`" when there is one), as the
/// TOML reader words it.
template <class E>
class EnumNames {
public:
    EnumNames(std::vector<std::pair<E, std::string_view>> variants) : variants_(std::move(variants)) {}

    /// The value `value` names; anything but a string is an invalid type expecting "variant identifier".
    E read(const nlohmann::json& value) const {
        if (!value.is_string()) fail_invalid_type(value, "variant identifier");
        const std::string& word = value.get_ref<const std::string&>();
        for (const auto& [variant, name] : variants_)
            if (name == word) return variant;
        std::vector<std::string_view> names;
        for (const auto& entry : variants_) names.push_back(entry.second);
        fail_unknown_variant(value, names);
    }
    std::string_view name(E value) const {
        for (const auto& [variant, name] : variants_)
            if (variant == value) return name;
        throw std::logic_error("enumeration value without a name");
    }

private:
    std::vector<std::pair<E, std::string_view>> variants_;
};

template <std::integral T>
T as_integer(const nlohmann::json& value) {
    static_assert(!std::is_same_v<T, bool>, "read booleans with as_boolean");
    using Limits = std::numeric_limits<T>;
    const std::string expected = std::string(Limits::is_signed ? "a signed " : "an unsigned ") +
                                 std::to_string(Limits::digits + (Limits::is_signed ? 1 : 0)) + "-bit integer";
    // Past 2^64-1, a fraction or an exponent, nlohmann reads a float; below 0, a signed integer.
    bool in_range = false;
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        in_range = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(Limits::max());
    } else if (value.is_number_integer()) {
        if constexpr (Limits::is_signed) in_range = value.get<std::int64_t>() >= static_cast<std::int64_t>(Limits::min());
    } else {
        fail_invalid_type(value, expected);
    }
    if (!in_range) throw JsonReadError("invalid value: " + describe(value) + ", expected " + expected, &value);
    return value.get<T>();
}

/// The JSON side of the record reader: an object's members in ascending key order, or an array
/// of the fields in binding order after `leading` elements (a tag). A record refuses its own
/// repeated members ("duplicate field `k`") and counts null as absent for optional keys.
class RecordTree {
public:
    using Value = nlohmann::json;
    struct Entry {
        std::string_view key;
        const nlohmann::json& value;
    };

    /// Throws JsonReadError "invalid type: ..., expected {expected}" unless `value` is an object
    /// or an array.
    RecordTree(const nlohmann::json& value, std::string_view expected, std::size_t leading);

    /// An array longer than the bindings, or one that ends before a required field, fails here.
    std::vector<Entry> entries(std::span<const record::BoundKey> keys) const;
    std::string_view key_of(const Entry& entry) const { return entry.key; }
    void unbound(const Entry&, std::span<const record::BoundKey>) const {}
    void before_read(const Entry& entry, bool) const;
    bool is_null(const nlohmann::json& value) const { return value.is_null(); }
    [[noreturn]] void missing(std::string_view key) const;

    /// A value's typed read: std::string, bool, std::uint64_t (a count), an integer (u32, i32 or
    /// i64), double, std::vector<std::string>.
    template <class T>
    static T read_as(const nlohmann::json& value, std::string_view) {
        if constexpr (std::is_same_v<T, std::string>) {
            return as_string(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            return as_boolean(value);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return as_count(value);
        } else if constexpr (std::is_integral_v<T>) {
            return as_integer<T>(value);
        } else if constexpr (std::is_same_v<T, double>) {
            return as_double(value);
        } else {
            static_assert(std::is_same_v<T, std::vector<std::string>>, "no JSON read of this type");
            return as_strings(value);
        }
    }

private:
    const nlohmann::json* value_;
    std::string expected_;
    std::size_t leading_;
};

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
class RecordReader : public record::BasicRecordReader<RecordTree> {
public:
    /// Throws JsonReadError "invalid type: ..., expected {expected}" unless `value` is an object
    /// or an array; an array longer than the bindings, or one that ends before a required field,
    /// fails in `read()`. In the array form the fields start after `leading` elements (a tag).
    RecordReader(const nlohmann::json& value, std::string_view expected, std::size_t leading = 0)
        : BasicRecordReader(RecordTree(value, expected, leading)) {}

    /// A value's typed read, as the bound keys have it.
    template <class T>
    static T read_as(const nlohmann::json& value) {
        return RecordTree::read_as<T>(value, {});
    }
};

class RepeatedMembers {
public:
    struct Member {
        const nlohmann::json* object;
        std::string key;
        std::size_t bytes_read;  // just past the second naming of the key
    };

    /// The document of `text` (parsed strictly but for repeated keys) with its repeated members.
    static RepeatedMembers parse(std::string_view text, nlohmann::json& document);
    /// Where `object` names `key` again, when it does.
    std::optional<std::size_t> repeated(const nlohmann::json& object, std::string_view key) const;

    /// The members of the text being read on this thread, if any.
    static const RepeatedMembers* current();

    /// Makes `members` the current ones on this thread while alive.
    class Scope {
    public:
        explicit Scope(const RepeatedMembers& members);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const RepeatedMembers* previous_;
    };

private:
    std::vector<Member> members_;
};

template <class Read>
auto read_record_text(std::string_view text, Read read) {
    nlohmann::json document;
    const RepeatedMembers members = RepeatedMembers::parse(text, document);
    const RepeatedMembers::Scope scope(members);
    try {
        return read(std::as_const(document));
    } catch (const JsonReadError& failure) {
        throw placed(failure, document, text);
    }
}

}  // namespace plumewise::foundation::json
