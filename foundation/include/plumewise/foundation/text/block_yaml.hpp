#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plumewise::foundation::text {

/// `value` as one block-style YAML document, mappings in the tree's member order, ending with a
/// line break. Strings are written plain when a reader takes them back as the same string, else
/// double-quoted with escapes; empty mappings and sequences as {} and [].
std::string to_block_yaml(const nlohmann::ordered_json& value);

}  // namespace plumewise::foundation::text
