#pragma once

// Reads one YAML document from untrusted text. The parser (libyaml) gives events; the document is
// built from them here under limits, so that no text can make a reader recurse without end or
// hold more than a few times what it read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"

#include "plumewise/core/yaml/yaml_node.hpp"

namespace plumewise::core::yaml {

/// A document the YAML reader could not read: a ServiceError of kind YamlRead whose text is the
/// reader's message.
inline ServiceError read_error(std::string message) { return ServiceError::yaml_read(std::move(message)); }

/// Collections inside collections, aliases followed, deeper than this are refused.
inline constexpr std::size_t kMaxNesting = 64;
/// A document of more nodes than this is refused: far above any real front matter, and each node
/// costs memory however few bytes it takes in the text.
inline constexpr std::size_t kMaxNodes = 100'000;
/// Following every alias may give this many times the document's own nodes and scalar bytes...
inline constexpr std::size_t kExpansionFactor = 4;
/// ...or these, whichever is more, so that small documents may share a node a few times.
inline constexpr std::size_t kMinExpansionNodes = 4096;
inline constexpr std::size_t kMinExpansionBytes = 1024 * 1024;

/// The single document of `text`; none for a text with no document (only blanks or comments).
/// Throws a read error for a syntax error, more than one document, an alias to an undefined
/// anchor or to a node that contains it, and a document past the limits above.
std::optional<Node> load_single_document(std::string_view text);

}  // namespace plumewise::core::yaml
