#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/value_kind.hpp"

namespace plumewise::core::toml {

// The document model that writers build and the emitter renders. Tables keep their keys in the
// order they were set; the emitter can render them sorted instead (canonical saves).

class Value;

/// A TOML array: values of any kinds, in order.
class Array {
public:
    Array() = default;
    /// Braces copy a single Array (`Array{other}`); nest one array in another with `push_back`.
    Array(std::initializer_list<Value> items);
    /// An array of the given values, each converted as `Value`'s constructors convert it.
    template <class T>
    explicit Array(const std::vector<T>& items);

    void push_back(Value item);
    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const Value& operator[](std::size_t index) const;
    std::vector<Value>::const_iterator begin() const noexcept;
    std::vector<Value>::const_iterator end() const noexcept;

    bool operator==(const Array& other) const;

private:
    std::vector<Value> items_;
};

/// A TOML table: keys in the order they were first set.
class Table {
public:
    struct Entry;

    // Defined below, once Entry is complete: a vector of an incomplete type may be declared but
    // not copied or destroyed.
    Table();
    Table(const Table&);
    Table(Table&&) noexcept;
    Table& operator=(const Table&);
    Table& operator=(Table&&) noexcept;
    ~Table();

    /// Sets `key` to `value`: a key already present keeps its place, a new key goes last.
    Value& set(std::string key, Value value);
    /// Sets `key` only when `value` holds something (there is no TOML null).
    template <class T>
    void set_if(std::string key, const std::optional<T>& value);
    /// The table under `key`, added empty at the end when the key is absent. A key that holds
    /// another kind of value is a programming error (`std::logic_error`).
    Table& child_table(std::string key);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// Removes `key`; false when it was absent.
    bool erase(std::string_view key);

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    std::vector<Entry>::const_iterator begin() const noexcept;
    std::vector<Entry>::const_iterator end() const noexcept;

    /// Written as an inline table, `{ k = v, k2 = v2 }`, wherever it stands.
    bool is_inline() const noexcept { return inline_; }
    void set_inline(bool value) noexcept { inline_ = value; }

    bool operator==(const Table& other) const;

private:
    std::vector<Entry> entries_;
    bool inline_ = false;
};

/// One TOML value of any kind. There is no null: absent values are absent keys.
class Value {
public:
    using Data = std::variant<std::string, std::int64_t, double, bool, ::toml::date, ::toml::time,
                              ::toml::date_time, Array, Table>;

    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(bool flag) : data_(flag) {}
    Value(double number) : data_(number) {}
    /// Any integer; one above the 64-bit signed range is a TOML write error.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T number) : data_(checked_integer(number)) {}
    Value(::toml::date date) : data_(date) {}
    Value(::toml::time time) : data_(time) {}
    Value(::toml::date_time date_time) : data_(date_time) {}
    Value(Array array) : data_(std::move(array)) {}
    Value(Table table) : data_(std::move(table)) {}
    /// Paths go through `path_value`, which checks that they can be written.
    Value(const std::filesystem::path&) = delete;

    ValueKind kind() const noexcept;
    /// The content when it is of type T (one of `Data`'s alternatives), else null.
    template <class T>
    const T* get_if() const noexcept {
        return std::get_if<T>(&data_);
    }
    template <class T>
    T* get_if() noexcept {
        return std::get_if<T>(&data_);
    }
    const Data& data() const noexcept { return data_; }

    bool operator==(const Value& other) const = default;

private:
    template <std::integral T>
    static std::int64_t checked_integer(T number);
    [[noreturn]] static void fail_integer_range(std::uint64_t number);

    Data data_;
};

struct Table::Entry {
    std::string key;
    Value value;

    bool operator==(const Entry& other) const = default;
};

inline Table::Table() = default;
inline Table::Table(const Table&) = default;
inline Table::Table(Table&&) noexcept = default;
inline Table& Table::operator=(const Table&) = default;
inline Table& Table::operator=(Table&&) noexcept = default;
inline Table::~Table() = default;

/// A path as a TOML string; a path that is not valid UTF-8 is a TOML write error with the text
/// "path contains invalid UTF-8 characters".
Value path_value(const std::filesystem::path& path);

template <std::integral T>
std::int64_t Value::checked_integer(T number) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail_integer_range(number);
    }
    return static_cast<std::int64_t>(number);
}

template <class T>
Array::Array(const std::vector<T>& items) {
    items_.reserve(items.size());
    for (const T& item : items) items_.emplace_back(item);
}

template <class T>
void Table::set_if(std::string key, const std::optional<T>& value) {
    if (value) set(std::move(key), Value(*value));
}

}  // namespace plumewise::core::toml
