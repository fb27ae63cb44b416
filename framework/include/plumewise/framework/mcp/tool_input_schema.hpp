#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework::mcp {

/// The JSON Schema of a command's input as a tool takes it: an object with one property per
/// argument that is tool input (keyed by its long form, else its name) and the required ones
/// listed in declaration order. Members of every object are in ascending key order. Never fails.
nlohmann::json arg_spec_to_json_schema(const std::vector<spec::ArgSpec>& args);

}  // namespace plumewise::framework::mcp
