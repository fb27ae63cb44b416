#pragma once

#include <functional>

#include "commands/project/options.hpp"

namespace plumewise::cli::project {

/// Where a test may step into a writing run.
struct RepinSeams {
    /// Under the lease, after the second planning and before the rewrite.
    std::function<void()> between_plan_and_rewrite;
};

void run_project_repin(const ProjectRepinOptions& options, const RepinSeams& seams);

}  // namespace plumewise::cli::project
