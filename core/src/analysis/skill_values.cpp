/*
 * Supplies display values with a fallback for unusable input: a skill's name from its frontmatter
 * and a JSON form of a float.
 */
#include "plumewise/core/analysis/skill_values.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/float_text.hpp"

namespace plumewise::core::analysis {

std::string skill_display_name(const nlohmann::json& frontmatter) {
    if (frontmatter.is_object()) {
        const auto name = frontmatter.find("name");
        if (name != frontmatter.end() && name->is_string()) return name->get<std::string>();
    }
    return "Unknown";
}

nlohmann::ordered_json float_json_number(float value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) return nullptr;
    return foundation::text::shortest_float_double(value);
}

}  // namespace plumewise::core::analysis
