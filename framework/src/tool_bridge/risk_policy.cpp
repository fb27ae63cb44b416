/*
 * Assigns a risk level to a command, going from the most specific rule to the most general: an
 * override for its id, then its category, then the default.
 */
#include <array>

#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::tool_bridge {

namespace {

struct CategoryLevel {
    std::string_view category;
    RiskLevel level;
};

// Names are compared exactly, so "Admin" is not found and gets default_level.
constexpr std::array<CategoryLevel, 5> category_levels{{
    {"deployment", RiskLevel::Destructive},
    {"admin", RiskLevel::Destructive},
    {"destructive", RiskLevel::Destructive},
    {"data", RiskLevel::Sensitive},
    {"config", RiskLevel::Sensitive},
}};

}  // namespace

// An override wins even when it is lower than the level of the category.
RiskLevel RiskPolicy::classify(std::string_view command_id, const std::optional<std::string>& category) const {
    if (auto found = overrides.find(command_id); found != overrides.end()) return found->second;
    if (category)
        for (const CategoryLevel& known : category_levels)
            if (known.category == *category) return known.level;
    return default_level;
}

}  // namespace plumewise::framework::tool_bridge
