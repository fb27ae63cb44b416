#pragma once

#include <variant>
#include <vector>

#include "plumewise/framework/parser/command_line_matcher.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::parser {

/// The typed values of the arguments given at one level, then the declared defaults of those
/// not given; or the first value that does not read as its type (E004).
std::variant<spec::ValidatedArgs, command::FrameworkError> matches_to_args(const std::vector<spec::ArgSpec>& specs, const LevelMatch& match);

}  // namespace plumewise::framework::parser
