#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/value_kind.hpp"

namespace plumewise::core::toml {

class TableNode;

/// A read-only view of one value of a parsed document (the document must outlive the view).
/// The typed reads fail with the reader's fixed texts, placed at the value's position.
class Node {
public:
    explicit Node(const ::toml::node& node) noexcept : node_(&node) {}

    ValueKind kind() const noexcept;
    /// The value's place in the text; none for values that were not parsed from text.
    std::optional<SourcePosition> position() const noexcept;
    /// The value as error texts name it: string "x", integer `2`, boolean `true`, table, array...
    std::string describe() const;

    /// The text of a string; anything else fails with expected "a string".
    std::string string() const;
    /// A boolean; anything else fails with expected "a boolean".
    bool boolean() const;
    /// An integer within the range of T: another kind is an invalid type, an integer outside
    /// the range an invalid value, both expecting "an integer from MIN to MAX".
    template <std::integral T>
    T integer() const;
    /// A float; an integer is accepted and converted. Anything else expects "a float".
    double floating() const;
    /// The elements of an array; anything else fails with the given expectation.
    std::vector<Node> array(std::string_view expected = "a sequence") const;
    /// The table; anything else fails with the given expectation (a record passes "struct Name").
    TableNode table(std::string_view expected = "a map") const;

    /// Fails with "invalid type: {describe()}, expected {expected}" at this value.
    [[noreturn]] void fail_invalid_type(std::string_view expected) const;
    /// Fails with "invalid value: {describe()}, expected {expected}" at this value.
    [[noreturn]] void fail_invalid_value(std::string_view expected) const;
    /// Fails with a problem of the caller's wording at this value.
    [[noreturn]] void fail(const std::string& problem) const;

    const ::toml::node& raw() const noexcept { return *node_; }

private:
    std::int64_t integer_within(std::int64_t min, std::int64_t max, std::string_view expected) const;

    const ::toml::node* node_;
};

/// A read-only view of a parsed table.
class TableNode {
public:
    struct Entry {
        std::string_view key;
        std::optional<SourcePosition> key_position;
        Node value;
    };

    explicit TableNode(const ::toml::table& table) noexcept : table_(&table) {}

    /// The value under `key`, if any.
    std::optional<Node> find(std::string_view key) const;
    /// Every entry, in ascending byte order of the keys.
    std::vector<Entry> entries() const;
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    /// The table itself as a value (for its position and its description).
    Node node() const noexcept { return Node(*table_); }
    /// Fails with "missing field `key`" at the table.
    [[noreturn]] void fail_missing_field(std::string_view key) const;

    const ::toml::table& raw() const noexcept { return *table_; }

private:
    const ::toml::table* table_;
};

/// "an integer from MIN to MAX", or "an integer" for the full 64-bit signed range.
std::string integer_expectation(std::int64_t min, std::uint64_t max);

template <std::integral T>
T Node::integer() const {
    static_assert(!std::is_same_v<T, bool>, "read booleans with boolean()");
    using Limits = std::numeric_limits<T>;
    constexpr std::int64_t kMin = Limits::is_signed ? static_cast<std::int64_t>(Limits::min()) : 0;
    constexpr auto kMaxOfT = static_cast<std::uint64_t>(Limits::max());
    // TOML integers are 64-bit signed, so wider unsigned ranges end there.
    constexpr auto kMax = static_cast<std::int64_t>(
        std::min(kMaxOfT, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return static_cast<T>(integer_within(kMin, kMax, integer_expectation(kMin, kMaxOfT)));
}

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
inline constexpr bool kUnsupported = false;
}  // namespace detail

/// A reader of a list: an array whose elements are each read with `read`.
template <class Read>
auto list_of(Read read) {
    return [read](const Node& node) {
        std::vector<std::invoke_result_t<Read, const Node&>> items;
        for (const Node& element : node.array()) items.push_back(read(element));
        return items;
    };
}

/// A reader of a map sorted by key: a table whose values are each read with `read`.
template <class Read>
auto map_of(Read read) {
    return [read](const Node& node) {
        std::map<std::string, std::invoke_result_t<Read, const Node&>> items;
        for (const auto& entry : node.table().entries()) items.emplace(std::string(entry.key), read(entry.value));
        return items;
    };
}

/// Reads a value of a plain type: text, boolean, integer, float, path, or a vector or sorted map
/// of these. Records have reader functions of their own.
template <class T>
T read_as(const Node& node) {
    if constexpr (std::is_same_v<T, std::string>) {
        return node.string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return node.boolean();
    } else if constexpr (std::is_integral_v<T>) {
        return node.integer<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(node.floating());
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return std::filesystem::path(node.string());
    } else if constexpr (detail::IsVector<T>::value) {
        return list_of(read_as<typename T::value_type>)(node);
    } else if constexpr (detail::IsStringMap<T>::value) {
        return map_of(read_as<typename T::mapped_type>)(node);
    } else {
        static_assert(detail::kUnsupported<T>, "give this field a reader function");
    }
}

}  // namespace plumewise::core::toml
