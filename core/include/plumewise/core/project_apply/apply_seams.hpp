#pragma once

// Where a test steps into a project apply, to make it fail as a full disk or a broken folder
// would at that moment. Production code passes none.

#include <cstddef>
#include <functional>

namespace plumewise::core::project_apply {

struct ApplySeams {
    /// Called before each placement with its 1-based number; throwing fails that placement.
    std::function<void(std::size_t)> before_placement;
    /// Called after every folder and the manifest are written, before skills.lock is saved.
    std::function<void()> before_lock_save;
};

}  // namespace plumewise::core::project_apply
