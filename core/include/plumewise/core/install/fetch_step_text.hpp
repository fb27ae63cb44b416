#pragma once

// How a terminal names the fetch of one skill while it runs.

#include <cstddef>
#include <optional>
#include <string>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::install {

/// Which of how many skills one command fetches this is, counting from 1.
struct FetchPosition {
    std::size_t number = 0;
    std::size_t total = 0;
};

/// "Fetching {skill} ({where from})…": the skill's id when known, else the last part of the
/// address or path ("big" of "git://host/big.git", the subfolder of a git origin that names one);
/// credentials are left out of addresses. With a position among more than one skill, its number
/// and the total stand before the skill: "Fetching 37/150 {skill} ({where from})…".
std::string fetch_step_text(const model::Origin& origin, const std::optional<std::string>& skill_id,
                            const std::optional<FetchPosition>& position = std::nullopt);

}  // namespace plumewise::core::install
