#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "plumewise/core/toml/node.hpp"
#include "plumewise/framework/containers/optional_value.hpp"

namespace plumewise::core::toml {

/// What a record does with keys it has no binding for.
enum class UnknownKeys {
    Skip,    ///< passed over without looking at the value
    Refuse,  ///< "unknown field `k`, expected one of ..." at the key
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
class RecordReader {
public:
    /// Fails with an invalid type naming `expected` (e.g. "struct EvalConfig") unless `node` is a table.
    RecordReader(const Node& node, std::string_view expected, UnknownKeys unknown = UnknownKeys::Skip);

    /// Binds a key that must be present, read with `read_as` of the field's type.
    template <class T>
    void required(std::string_view key, T& field) {
        bind(key, true, reader_into(field, [](const Node& node) { return read_as<T>(node); }));
    }
    /// Binds a key that must be present, read with `read`.
    template <class T, class Read>
    void required(std::string_view key, T& field, Read read) {
        bind(key, true, reader_into(field, std::move(read)));
    }
    /// Binds a key that may be absent; `std::optional` fields take the contained type.
    template <class T>
    void optional(std::string_view key, T& field) {
        using Plain = framework::containers::optional_value_t<T>;
        bind(key, false, reader_into(field, [](const Node& node) { return read_as<Plain>(node); }));
    }
    /// Binds a key that may be absent, read with `read`.
    template <class T, class Read>
    void optional(std::string_view key, T& field, Read read) {
        bind(key, false, reader_into(field, std::move(read)));
    }
    /// Names a key that the record accepts but reads elsewhere (a tag, for instance).
    void ignore(std::string_view key);

    /// Reads the bound keys; see the class comment for the order of failures.
    void read();

    const TableNode& table() const noexcept { return table_; }

private:
    template <class T, class Read>
    static std::function<void(const Node&)> reader_into(T& field, Read read) {
        return [&field, read = std::move(read)](const Node& node) { field = read(node); };
    }

    struct Binding {
        std::string key;
        bool required;
        std::function<void(const Node&)> read;
    };

    void bind(std::string_view key, bool required, std::function<void(const Node&)> read);
    const Binding* find(std::string_view key) const;

    TableNode table_;
    UnknownKeys unknown_;
    std::vector<Binding> bindings_;
};

}  // namespace plumewise::core::toml
