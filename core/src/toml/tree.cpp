/*
 * Converts parsed toml++ trees into the module's own `Table` and `Value` model, and combines and
 * compares such models. Each operation recurses through nested tables; conversion and comparison
 * also enter arrays, while merging treats an array as one value. The comparison gathers its paths
 * in a single vector passed down through the recursion.
 */
#include "plumewise/core/toml/tree.hpp"

#include <algorithm>

namespace plumewise::core::toml {

// Keys are added in toml++'s sorted order, so the order in the text is not kept. Source positions
// are dropped as well.
Table to_model(const ::toml::table& table) {
    Table model;
    for (const auto& [key, value] : table) model.set(std::string(key.str()), to_model(value));
    return model;
}

Value to_model(const ::toml::node& node) {
    switch (node.type()) {
        case ::toml::node_type::string: return Value(node.as_string()->get());
        case ::toml::node_type::integer: return Value(node.as_integer()->get());
        case ::toml::node_type::floating_point: return Value(node.as_floating_point()->get());
        case ::toml::node_type::boolean: return Value(node.as_boolean()->get());
        case ::toml::node_type::date: return Value(node.as_date()->get());
        case ::toml::node_type::time: return Value(node.as_time()->get());
        case ::toml::node_type::date_time: return Value(node.as_date_time()->get());
        case ::toml::node_type::array: {
            Array array;
            for (const auto& element : *node.as_array()) array.push_back(to_model(element));
            return Value(std::move(array));
        }
        // Whatever is not listed above is taken to be a table, and the result of `as_table()` is
        // dereferenced without a check.
        default: return Value(to_model(*node.as_table()));
    }
}

// `source` wins wherever the two disagree, except that two tables are merged key by key: `{a = {x
// = 1, y = 2}}` with `{a = {y = 3}}` gives `{a = {x = 1, y = 3}}`. Arrays are replaced whole, and
// keys found only in `target` stay.
void merge_tables(Table& target, const Table& source) {
    for (const auto& [key, value] : source) {
        Value* existing = target.find(key);
        Table* existing_table = existing ? existing->get_if<Table>() : nullptr;
        const Table* source_table = value.get_if<Table>();
        if (existing_table && source_table) {
            merge_tables(*existing_table, *source_table);
        } else {
            target.set(key, value);
        }
    }
}

namespace {

std::string joined(const std::string& prefix, const std::string& segment) {
    return prefix.empty() ? segment : prefix + "." + segment;
}

// Declared ahead because the two overloads call each other.
void collect_unknown(const Value& raw, const Value& known, const std::string& prefix,
                     std::vector<std::string>& paths);

void collect_unknown(const Table& raw, const Table& known, const std::string& prefix,
                     std::vector<std::string>& paths) {
    std::vector<const Table::Entry*> entries;
    for (const auto& entry : raw) entries.push_back(&entry);
    // Sorting pointers leaves `raw` untouched and makes the order of the paths independent of the
    // order in which its keys were set.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
    for (const auto* entry : entries) {
        std::string path = joined(prefix, entry->key);
        if (const Value* known_value = known.find(entry->key)) {
            collect_unknown(entry->value, *known_value, path, paths);
        } else {
            const Table* unknown_table = entry->value.get_if<Table>();
            // An unknown table is reported once by its own path, without its contents. An empty
            // one holds nothing that could be lost, so it is passed over.
            if (!(unknown_table && unknown_table->empty())) paths.push_back(path);
        }
    }
}

void collect_unknown(const Value& raw, const Value& known, const std::string& prefix,
                     std::vector<std::string>& paths) {
    const Table* raw_table = raw.get_if<Table>();
    const Table* known_table = known.get_if<Table>();
    if (raw_table && known_table) return collect_unknown(*raw_table, *known_table, prefix, paths);
    const Array* raw_array = raw.get_if<Array>();
    const Array* known_array = known.get_if<Array>();
    // Elements are paired by index, which makes sense only for equal lengths; otherwise nothing
    // inside the array is reported. Values of different kinds under a known key are passed over
    // too, as only missing keys count.
    if (raw_array && known_array && raw_array->size() == known_array->size()) {
        for (std::size_t i = 0; i < raw_array->size(); ++i)
            collect_unknown((*raw_array)[i], (*known_array)[i], joined(prefix, std::to_string(i)), paths);
    }
}

}  // namespace

// Lists the keys that `raw` has and `known` lacks, as dotted paths in which array elements appear
// by index. With an empty prefix, an extra key `c` in the second element of `a` gives `a.1.c`.
std::vector<std::string> unknown_key_paths(const Value& raw, const Value& known, std::string_view prefix) {
    std::vector<std::string> paths;
    collect_unknown(raw, known, std::string(prefix), paths);
    return paths;
}

std::vector<std::string> unknown_key_paths(const Table& raw, const Table& known, std::string_view prefix) {
    std::vector<std::string> paths;
    collect_unknown(raw, known, std::string(prefix), paths);
    return paths;
}

}  // namespace plumewise::core::toml
