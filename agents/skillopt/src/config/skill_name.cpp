/*
 * Accepts a skill name of 1 to 255 ASCII letters, digits, hyphens or underscores; dots and path
 * separators fail, so ".." cannot pass.
 */
#include "plumewise/agents/skillopt/config/skill_name.hpp"

#include <algorithm>

namespace plumewise::agents::skillopt::config {

bool is_plain_skill_name(std::string_view name) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    return !name.empty() && name.size() <= 255 && std::all_of(name.begin(), name.end(), plain);
}

}  // namespace plumewise::agents::skillopt::config
