#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/framework/spec/arg_value.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::parser {

/// A typed value, or the E004 error of a text that does not read as its type.
using TypedValueResult = std::variant<spec::ArgValue, command::FrameworkError>;

/// Reads the command-line text of the argument `name` as `type`.
TypedValueResult parse_typed_value(std::string_view text, const spec::ValueType& type, std::string_view name);

/// Every violation of the command's declarations and of its own validator, in the order of the
/// checks: required (E003), types (E004; a list fits only an argument that repeats), bounds and
/// patterns (E004), conflicts (E005), companions (E006), then the validator's errors. Empty when
/// the values are acceptable.
std::vector<command::FrameworkError> validate_args(const spec::ValidatedArgs& values, const command::CommandEntry& entry);

}  // namespace plumewise::framework::parser
