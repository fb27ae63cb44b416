#pragma once

#include <string>
#include <string_view>

namespace plumewise::agents::evals::isolation {

/// The unified line diff of `before` into `after`: "--- {before_label}", "+++ {after_label}",
/// hunks with three lines of context and "@@ -l,n +l,n @@" ranges (",1" left out, "-0,0" for an
/// empty side), and "\ No newline at end of file" after a last line without one. Empty when the
/// texts are equal.
std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label);

}  // namespace plumewise::agents::evals::isolation
