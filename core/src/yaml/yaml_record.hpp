#pragma once

// A strict reader of one YAML mapping into a record: known keys at most once, required keys
// present, text fields of the right shape. Failures are YamlReadError with the reader's texts
// ("missing field `x`", "duplicate field `x`", "invalid type: ..., expected ...").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/yaml_document.hpp"

namespace plumewise::core::yaml {

class StrictRecord {
public:
    /// `document` none reads as an empty mapping. Throws for a node that is not a mapping, naming
    /// `expected` ("struct X"), for a key that is not a scalar, and for a repeated known key.
    StrictRecord(const std::optional<Node>& document, std::string_view expected,
                 std::vector<std::string_view> known_keys);

    /// The value of a known key, none when absent.
    std::optional<Node> find(std::string_view key) const;
    /// A text: any scalar as written; null or absent gives none; a sequence or mapping fails.
    std::optional<std::string> optional_text(std::string_view key) const;
    /// As optional_text, but absent or null fails with the missing-field text.
    std::string required_text(std::string_view key) const;
    /// A sequence of texts; null or absent gives none.
    std::optional<std::vector<std::string>> optional_text_list(std::string_view key) const;
    /// A mapping of texts to texts; null or absent gives none.
    std::optional<std::vector<std::pair<std::string, std::string>>> optional_text_map(std::string_view key) const;
    /// The entries whose keys are not known, in document order.
    const std::vector<std::pair<std::string, Node>>& others() const { return others_; }

private:
    std::vector<std::pair<std::string, Node>> known_;
    std::vector<std::pair<std::string, Node>> others_;
};

/// The text of a scalar used where a text is expected; throws the invalid-type error naming
/// `field` for a sequence or mapping.
std::string scalar_text(const Node& node, std::string_view field);

}  // namespace plumewise::core::yaml
