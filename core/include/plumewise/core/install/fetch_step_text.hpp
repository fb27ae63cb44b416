#pragma once

// How a terminal names the fetch of one skill while it runs.

#include <optional>
#include <string>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::install {

/// "Fetching {skill} ({where from})…": the skill's id when known, else the last part of the
/// address or path ("big" of "git://host/big.git", the subfolder of a git origin that names one);
/// credentials are left out of addresses.
std::string fetch_step_text(const model::Origin& origin, const std::optional<std::string>& skill_id);

}  // namespace plumewise::core::install
