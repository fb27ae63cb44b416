#pragma once

// Small values the analysis reports share: how a skill is named and how a score is written.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace plumewise::core::analysis {

/// The frontmatter's "name" when the frontmatter is an object and that member is text, else
/// "Unknown".
std::string skill_display_name(const nlohmann::json& frontmatter);

/// `value` as a JSON number that is written as the shortest decimal reading back as the same
/// 32-bit float (0.88, not 0.8799999952316284); null when it is not finite.
nlohmann::ordered_json float_json_number(float value);

}  // namespace plumewise::core::analysis
