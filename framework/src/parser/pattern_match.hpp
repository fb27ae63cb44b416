#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace plumewise::framework::parser {

struct PatternMatched {};
struct PatternNotMatched {};
struct PatternInvalid {
    std::string message;  ///< the regular-expression compiler's own text
};

using PatternCheck = std::variant<PatternMatched, PatternNotMatched, PatternInvalid>;

/// Whether `pattern` finds a match anywhere in `value` (it is not anchored). The pattern is
/// compiled on every call.
PatternCheck search_pattern(std::string_view pattern, std::string_view value);

}  // namespace plumewise::framework::parser
