#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::tool_bridge {

/// JSON has no enumeration values: each String stored under an Enum argument (also inside a List)
/// becomes a Choice when its text is one of the allowed values, exactly as written.
void choices_for_enums(spec::ValidatedArgs& values, const std::vector<spec::ArgSpec>& specs);

/// The type error of the first tool-input argument that `input` gives as a JSON object, which no
/// argument takes: left out of the values, it would otherwise look missing.
std::optional<std::string> object_argument_error(const nlohmann::json& input, const std::vector<spec::ArgSpec>& specs);

/// Removes the values of the arguments that are not tool input: a call cannot set them.
void drop_command_line_only(spec::ValidatedArgs& values, const std::vector<spec::ArgSpec>& specs);

}  // namespace plumewise::framework::tool_bridge
