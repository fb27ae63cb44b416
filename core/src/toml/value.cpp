/*
 * Implements the in-memory TOML model: `Table` keeps its entries in a vector in insertion order,
 * `Array` wraps a vector of values, and `Value` holds one alternative of a variant. Lookups go
 * through `Table::find`, on which `set` and `child_table` build to keep each key unique. Values
 * that TOML cannot hold are refused as write errors.
 */
#include "plumewise/core/toml/value.hpp"

#include <algorithm>
#include <stdexcept>

#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "toml/text.hpp"

namespace plumewise::core::toml {

Array::Array(std::initializer_list<Value> items) : items_(items) {}

void Array::push_back(Value item) { items_.push_back(std::move(item)); }
std::size_t Array::size() const noexcept { return items_.size(); }
bool Array::empty() const noexcept { return items_.empty(); }
// `at` checks the index, so one past the end throws `std::out_of_range`.
const Value& Array::operator[](std::size_t index) const { return items_.at(index); }
std::vector<Value>::const_iterator Array::begin() const noexcept { return items_.begin(); }
std::vector<Value>::const_iterator Array::end() const noexcept { return items_.end(); }
bool Array::operator==(const Array& other) const { return items_ == other.items_; }

// Replacing a value keeps the key's place in the order; a new key goes to the end. The returned
// reference lasts only until entries are added or erased, since either may move the vector's
// elements.
Value& Table::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    entries_.push_back({std::move(key), std::move(value)});
    return entries_.back().value;
}

Table& Table::child_table(std::string key) {
    Value* existing = find(key);
    // `key` may be moved from here because the lookup is already done and the key is not used
    // again.
    if (existing == nullptr) existing = &set(std::move(key), Table{});
    Table* table = existing->get_if<Table>();
    // A value that is not a table is left as it is and not overwritten; asking for a child under
    // it counts as an error in the calling code.
    if (table == nullptr) throw std::logic_error("the key holds a value that is not a table");
    return *table;
}

// A linear search, so filling a table through `set` takes time quadratic in the number of keys.
const Value* Table::find(std::string_view key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
    return it == entries_.end() ? nullptr : &it->value;
}

// Casting the const away is allowed because this overload runs on a table that is not const.
Value* Table::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

bool Table::erase(std::string_view key) {
    return std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; }) > 0;
}

std::size_t Table::size() const noexcept { return entries_.size(); }
bool Table::empty() const noexcept { return entries_.empty(); }
std::vector<Table::Entry>::const_iterator Table::begin() const noexcept { return entries_.begin(); }
std::vector<Table::Entry>::const_iterator Table::end() const noexcept { return entries_.end(); }
// Entries are compared in order, so tables with the same keys set in a different order are not
// equal.
bool Table::operator==(const Table& other) const = default;

ValueKind Value::kind() const noexcept {
    // Indexed by the variant's active alternative, so this list must follow the order of the
    // alternatives in `data_`; a change to one needs the same change to the other.
    static constexpr ValueKind kKinds[] = {ValueKind::String, ValueKind::Integer, ValueKind::Float,
                                           ValueKind::Boolean, ValueKind::Date, ValueKind::Time,
                                           ValueKind::DateTime, ValueKind::Array, ValueKind::Table};
    return kKinds[data_.index()];
}

// Takes the number unsigned so that the message can show values above the signed 64-bit maximum,
// 9223372036854775807.
void Value::fail_integer_range(std::uint64_t number) {
    throw write_error("integer " + std::to_string(number) + " is beyond the range of TOML integers");
}

Value path_value(const std::filesystem::path& path) {
    // A file name on POSIX may hold any bytes except `/` and NUL, but TOML text must be UTF-8, so
    // such a path is refused before it becomes a value.
    if (!foundation::text::is_valid_utf8(path.native())) throw write_error("path contains invalid UTF-8 characters");
    return Value(path.native());
}

}  // namespace plumewise::core::toml
