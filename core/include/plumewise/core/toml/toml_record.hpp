#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "plumewise/core/toml/node.hpp"
#include "plumewise/foundation/record/record_reader.hpp"

namespace plumewise::core::toml {

/// What a record does with keys it has no binding for.
enum class UnknownKeys {
    Skip,    ///< passed over without looking at the value
    Refuse,  ///< "unknown field `k`, expected one of ..." at the key
};

/// The TOML side of the record reader: a table's entries in ascending byte order of the keys;
/// TOML has no null, and its parser already refuses a repeated key.
class RecordTree {
public:
    using Value = Node;
    using Entry = TableNode::Entry;

    RecordTree(TableNode table, UnknownKeys unknown) : table_(table), unknown_(unknown) {}

    std::vector<Entry> entries(std::span<const foundation::record::BoundKey>) const { return table_.entries(); }
    std::string_view key_of(const Entry& entry) const { return entry.key; }
    /// Refuses the key with "unknown field `k`, expected one of ..." at the key, where asked to.
    void unbound(const Entry& entry, std::span<const foundation::record::BoundKey> keys) const;
    void before_read(const Entry&, bool) const {}
    bool is_null(const Node&) const { return false; }
    [[noreturn]] void missing(std::string_view key) const { table_.fail_missing_field(key); }
    template <class T>
    static T read_as(const Node& node, std::string_view) {
        return toml::read_as<T>(node);
    }

    const TableNode& table() const noexcept { return table_; }

private:
    TableNode table_;
    UnknownKeys unknown_;
};

/// Reads one table into a record. The record binds each of its keys to a field, then `read()`
/// walks the table's keys in ascending order, reading each bound key as it comes (so of two bad
/// values the one under the lower key is reported), and afterwards fails on the first missing
/// required key in binding order. Fields of absent optional keys keep the value they had, so a
/// record's defaults are its member initialisers.
///
///     EvalConfig config;
///     RecordReader record(node, "struct EvalConfig");
///     record.required("prompts", config.prompts);
///     record.optional("timeout_seconds", config.timeout_seconds);
///     record.optional("auth", config.auth, read_auth);
///     record.read();
class RecordReader : public foundation::record::BasicRecordReader<RecordTree> {
public:
    /// Fails with an invalid type naming `expected` (e.g. "struct EvalConfig") unless `node` is a table.
    RecordReader(const Node& node, std::string_view expected, UnknownKeys unknown = UnknownKeys::Skip)
        : BasicRecordReader(RecordTree(node.table(expected), unknown)) {}

    const TableNode& table() const noexcept { return tree().table(); }
};

}  // namespace plumewise::core::toml
