#include "plumewise/core/analysis/skill_values.hpp"

#include <charconv>
#include <cmath>

#include "plumewise/core/model/float_text.hpp"

namespace plumewise::core::analysis {

std::string skill_display_name(const nlohmann::json& frontmatter) {
    if (frontmatter.is_object()) {
        const auto name = frontmatter.find("name");
        if (name != frontmatter.end() && name->is_string()) return name->get<std::string>();
    }
    return "Unknown";
}

nlohmann::ordered_json float_json_number(float value) {
    if (!std::isfinite(value)) return nullptr;
    // The JSON writer prints the shortest text of a double; the double nearest to the float's
    // own shortest text prints as that text.
    const std::string text = shortest_float_text(value);
    double widened = 0;
    std::from_chars(text.data(), text.data() + text.size(), widened);
    return widened;
}

}  // namespace plumewise::core::analysis
