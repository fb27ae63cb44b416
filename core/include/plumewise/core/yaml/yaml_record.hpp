#pragma once

// A strict reader of one YAML mapping into a record: known keys at most once, required keys
// present, text fields of the right shape. Failures are read errors (yaml_loader.hpp) with the reader's texts
// ("missing field `x`", "duplicate field `x`", "invalid type: ..., expected ...").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/yaml/yaml_document.hpp"
#include "plumewise/foundation/record/record_reader.hpp"

namespace plumewise::core::yaml {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

/// The YAML side of the record reader: a mapping's entries in document order, a bound key seen
/// twice refused ("duplicate field `k`"), null counted as absent for optional keys and the entries
/// without a binding kept.
class RecordTree {
public:
    using Value = Node;
    struct Entry {
        Node key;
        Node value;
    };

    /// `document` none reads as an empty mapping. Throws for a node that is not a mapping, naming
    /// `expected` ("struct X").
    RecordTree(const std::optional<Node>& document, std::string_view expected);

    std::vector<Entry> entries(std::span<const foundation::record::BoundKey> keys) const;
    /// The key's text; a sequence or a mapping is refused.
    std::string key_of(const Entry& entry) const;
    void unbound(const Entry& entry, std::span<const foundation::record::BoundKey> keys);
    void before_read(const Entry& entry, bool seen_before) const;
    bool is_null(const Node& node) const;
    [[noreturn]] void missing(std::string_view key) const;

    /// A value's typed read, failing with the invalid-type text naming `field`: std::string (any
    /// scalar as written), std::vector<std::string> (a sequence of scalars), and TextPairs (a
    /// mapping of scalars).
    template <class T>
    static T read_as(const Node& node, std::string_view field);

    const std::vector<std::pair<std::string, Node>>& others() const { return others_; }

private:
    std::optional<Node> mapping_;
    std::vector<std::pair<std::string, Node>> others_;
};

template <>
std::string RecordTree::read_as<std::string>(const Node& node, std::string_view field);
template <>
std::vector<std::string> RecordTree::read_as<std::vector<std::string>>(const Node& node, std::string_view field);
template <>
TextPairs RecordTree::read_as<TextPairs>(const Node& node, std::string_view field);

/// Reads one mapping into a record, as the TOML record reader does: the record binds each of its
/// keys to a field, then `read()` walks the mapping in document order, reading each bound key as
/// it comes (a bound key seen twice fails with "duplicate field `k`") and keeping the others, and
/// afterwards fails on the first missing required key in binding order. Null counts as absent for
/// optional keys. Fields of absent keys keep their value.
class RecordReader : public foundation::record::BasicRecordReader<RecordTree> {
public:
    /// `document` none reads as an empty mapping. Throws for a node that is not a mapping, naming
    /// `expected` ("struct X").
    RecordReader(const std::optional<Node>& document, std::string_view expected)
        : BasicRecordReader(RecordTree(document, expected)) {}

    /// The entries whose keys have no binding, in document order; filled by `read()`.
    const std::vector<std::pair<std::string, Node>>& others() const { return tree().others(); }
};

/// The text of a scalar used where a text is expected; throws the invalid-type error naming
/// `field` for a sequence or mapping.
std::string scalar_text(const Node& node, std::string_view field);

}  // namespace plumewise::core::yaml
