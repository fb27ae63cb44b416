#pragma once

// A strict reader of one YAML mapping into a record: known keys at most once, required keys
// present, text fields of the right shape. Failures are YamlReadError with the reader's texts
// ("missing field `x`", "duplicate field `x`", "invalid type: ..., expected ...").

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/yaml/yaml_document.hpp"
#include "plumewise/framework/containers/optional_value.hpp"

namespace plumewise::core::yaml {

/// Reads one mapping into a record, as the TOML record reader does: the record binds each of its
/// keys to a field, then `read()` walks the mapping in document order, reading each bound key as
/// it comes (a bound key seen twice fails with "duplicate field `k`") and keeping the others, and
/// afterwards fails on the first missing required key in binding order. Null counts as absent for
/// optional keys. Fields of absent keys keep their value.
class RecordReader {
public:
    /// `document` none reads as an empty mapping. Throws for a node that is not a mapping, naming
    /// `expected` ("struct X").
    RecordReader(const std::optional<Node>& document, std::string_view expected);

    /// Binds a key that must be present, read with `read_as` of the field's type.
    template <class T>
    void required(std::string_view key, T& field) {
        bind(key, true, [&field](const Node& node, std::string_view name) { field = read_as<T>(node, name); });
    }
    /// Binds a key that may be absent or null; `std::optional` fields take the contained type.
    template <class T>
    void optional(std::string_view key, T& field) {
        using Plain = framework::containers::optional_value_t<T>;
        bind(key, false, [&field](const Node& node, std::string_view name) { field = read_as<Plain>(node, name); });
    }

    /// Reads the bound keys; see the class comment for the order of failures.
    void read();

    /// The entries whose keys have no binding, in document order; filled by `read()`.
    const std::vector<std::pair<std::string, Node>>& others() const { return others_; }

    /// A value's typed read, failing with the invalid-type text naming `field`: std::string (any
    /// scalar as written), std::vector<std::string> (a sequence of scalars), and
    /// std::vector<std::pair<std::string, std::string>> (a mapping of scalars).
    template <class T>
    static T read_as(const Node& node, std::string_view field);

private:
    struct Binding {
        std::string key;
        bool required;
        std::function<void(const Node&, std::string_view)> read;
        bool seen = false;
    };

    void bind(std::string_view key, bool required, std::function<void(const Node&, std::string_view)> read);

    std::optional<Node> mapping_;
    std::vector<Binding> bindings_;
    std::vector<std::pair<std::string, Node>> others_;
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;
template <>
std::string RecordReader::read_as<std::string>(const Node& node, std::string_view field);
template <>
std::vector<std::string> RecordReader::read_as<std::vector<std::string>>(const Node& node, std::string_view field);
template <>
TextPairs RecordReader::read_as<TextPairs>(const Node& node, std::string_view field);

/// The text of a scalar used where a text is expected; throws the invalid-type error naming
/// `field` for a sequence or mapping.
std::string scalar_text(const Node& node, std::string_view field);

}  // namespace plumewise::core::yaml
