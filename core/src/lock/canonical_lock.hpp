#pragma once

#include <optional>
#include <string_view>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// The records of a "3.0" lock read straight from text in the writer's own layout
/// (ProjectLock::serialize), without a parse tree: what ProjectLock::parse reads from the same
/// text. None for any text that departs from that layout, or that ProjectLock::parse would
/// refuse: the TOML reader then reads it, and its results and error texts are the only ones.
std::optional<ProjectLock> read_canonical_lock(std::string_view text);

}  // namespace plumewise::core::lock
