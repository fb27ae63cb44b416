#pragma once

// An origin as the program writes it in its own files: its section's keys (in any order, each
// once), then for a git origin with a ref the ref's section. The reader takes only the forms whose
// meaning it knows to be the TOML readers'; anything else refuses the text, for them to read.

#include <string_view>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/toml/canonical_reader.hpp"

namespace plumewise::core::model {

/// The origin whose keys follow the consumed header `[section]`, with `[section.ref]` after them.
Origin read_canonical_origin(toml::CanonicalReader& in, std::string_view section);

}  // namespace plumewise::core::model
