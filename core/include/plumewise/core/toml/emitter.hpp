#pragma once

#include <string>

#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::toml {

/// The order in which the emitter writes the keys of every table.
enum class KeyOrder {
    AsSet,   ///< the order the writer set them in (new documents, lock files)
    Sorted,  ///< ascending byte order (canonical saves)
};

/// Renders a whole document. Sections follow each other depth first, separated by one empty
/// line: the root's plain keys first (no header; left out when there are none), then each
/// nested table. Inside a table its plain keys come first, then its nested tables and arrays of
/// tables as sections of their own, headed by the dotted key path (`[a.b]`, `[[a.b]]` for each
/// element of a non-empty array of tables). A table holding only nested tables gets no header;
/// an empty one gets a header alone. Arrays of two or more values put one value per line,
/// indented by four blanks and each followed by a comma; shorter arrays stay on one line. Keys
/// are quoted unless made only of ASCII letters, digits, `-` and `_`. Every line ends with "\n".
/// Text that is not valid UTF-8 is a TOML write error, and then no text is produced.
std::string render_document(const Table& document, KeyOrder order = KeyOrder::AsSet);

/// Renders one value as it stands after "key = ", on one line (tables as inline tables).
std::string render_inline(const Value& value, KeyOrder order = KeyOrder::AsSet);

}  // namespace plumewise::core::toml
