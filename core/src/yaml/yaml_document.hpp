#pragma once

// yaml-cpp keeps every scalar as text. This layer reads one document and types its scalars by
// the YAML 1.2 core schema, so that readers tell strings from numbers, booleans and nulls.

#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::core::yaml {

/// A document the YAML reader could not read; what() is the reader's message.
class YamlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The single document of `text`; none for a text with no document (only blanks or comments).
/// Throws YamlReadError for a syntax error or more than one document.
std::optional<YAML::Node> load_single_document(std::string_view text);

enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping };

/// The kind of a node: quoted and explicitly tagged scalars by their tag, plain scalars by the
/// core schema (null, true/false, integers, floats, .inf, .nan; anything else, dates too, text).
Kind kind_of(const YAML::Node& node);

/// The kind as the reader names it in type errors: "a string", "a boolean", ...
std::string_view describe(Kind kind);

/// The node as a JSON value with its typed scalars.
nlohmann::ordered_json to_json(const YAML::Node& node);

}  // namespace plumewise::core::yaml
