#pragma once

#include <string_view>

namespace plumewise::agents::skillopt::config {

/// Whether `name` may name a skill folder that the trial set-up removes: 1 to 255 bytes of ASCII
/// letters, digits, "-" and "_".
bool is_plain_skill_name(std::string_view name);

}  // namespace plumewise::agents::skillopt::config
