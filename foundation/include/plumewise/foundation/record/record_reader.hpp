#pragma once

// The binding machinery of the strict record readers of TOML, JSON and YAML, written once: a
// record binds each of its keys to a field, then `read()` reads the bound keys in the order the
// tree gives its entries and afterwards fails on the first missing required key in binding order.
// Fields of absent keys keep the value they had, so a record's defaults are its member
// initialisers. Each format supplies only its tree: node kinds, value access and failure texts.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/foundation/containers/optional_value.hpp"

namespace plumewise::foundation::record {

enum class Presence {
    Required,   ///< must be present
    Optional,   ///< may be absent, or null where the format has null
    Defaulted,  ///< may be absent, which keeps the field; a null is read like any other value
};

struct BoundKey {
    std::string key;
    Presence presence;
};

/// Reads one record out of a `Tree`, which provides:
///
///     using Value = ...;                       // one node of the document
///     using Entry = ...;                       // has `value`
///     std::vector<Entry> entries(std::span<const BoundKey> keys) const;  // in reading order
///     std::string_view key_of(const Entry& entry) const;                 // may refuse a key
///     void unbound(const Entry& entry, std::span<const BoundKey> keys);  // a key without binding
///     void before_read(const Entry& entry, bool seen_before) const;      // refuses a repeat
///     bool is_null(const Value& value) const;
///     [[noreturn]] void missing(std::string_view key) const;
///     template <class T> static T read_as(const Value& value, std::string_view key);
///
/// `entries` may refuse the record's shape before anything is read.
template <class Tree>
class BasicRecordReader {
public:
    using Value = typename Tree::Value;

    explicit BasicRecordReader(Tree tree) : tree_(std::move(tree)) {}

    /// Binds a key that must be present, read with the tree's `read_as` of the field's type.
    template <class T>
    void required(std::string_view key, T& field) {
        bind(key, Presence::Required, typed_into<T>(field));
    }
    /// Binds a key that must be present, read with `read`.
    template <class T, class Read>
    void required(std::string_view key, T& field, Read read) {
        bind(key, Presence::Required, into(field, std::move(read)));
    }
    /// Binds a key that may be absent (or null); `std::optional` fields take the contained type.
    template <class T>
    void optional(std::string_view key, T& field) {
        bind(key, Presence::Optional, typed_into<foundation::containers::optional_value_t<T>>(field));
    }
    /// Binds a key that may be absent (or null), read with `read`.
    template <class T, class Read>
    void optional(std::string_view key, T& field, Read read) {
        bind(key, Presence::Optional, into(field, std::move(read)));
    }
    /// Binds a key that may be absent, which keeps the field as it was, but not null.
    template <class T, class Read>
    void defaulted(std::string_view key, T& field, Read read) {
        bind(key, Presence::Defaulted, into(field, std::move(read)));
    }
    /// Names a key that the record accepts but reads elsewhere (a tag, for instance), holding its
    /// place where the format reads fields by position.
    void ignore(std::string_view key) { bind(key, Presence::Optional, nullptr); }

    /// Reads the bound keys; see the class comment for the order of failures.
    void read() {
        std::vector<bool> seen(keys_.size(), false);
        for (const auto& entry : tree_.entries(keys_)) {
            const std::size_t position = find(tree_.key_of(entry));
            if (position == keys_.size()) {
                tree_.unbound(entry, keys_);
                continue;
            }
            if (!reads_[position]) {
                seen[position] = true;
                continue;
            }
            tree_.before_read(entry, seen[position]);
            seen[position] = true;
            if (keys_[position].presence == Presence::Optional && tree_.is_null(entry.value)) continue;
            reads_[position](entry.value, keys_[position].key);
        }
        for (std::size_t position = 0; position < keys_.size(); ++position) {
            if (keys_[position].presence == Presence::Required && !seen[position]) tree_.missing(keys_[position].key);
        }
    }

protected:
    const Tree& tree() const noexcept { return tree_; }

private:
    using ReadInto = std::function<void(const Value&, std::string_view)>;

    template <class T, class Read>
    static ReadInto into(T& field, Read read) {
        return [&field, read = std::move(read)](const Value& value, std::string_view) { field = read(value); };
    }
    template <class Plain, class T>
    static ReadInto typed_into(T& field) {
        return [&field](const Value& value, std::string_view key) { field = Tree::template read_as<Plain>(value, key); };
    }

    void bind(std::string_view key, Presence presence, ReadInto read) {
        keys_.push_back({std::string(key), presence});
        reads_.push_back(std::move(read));
    }
    // The first binding of `key`, or the number of bindings.
    std::size_t find(std::string_view key) const {
        std::size_t position = 0;
        while (position < keys_.size() && keys_[position].key != key) ++position;
        return position;
    }

    Tree tree_;
    std::vector<BoundKey> keys_;
    std::vector<ReadInto> reads_;
};

}  // namespace plumewise::foundation::record
