#pragma once

// `skill remove`: the checks every removal passes, then the project flow or the global one.

#include <string>
#include <vector>

#include "commands/skill/options.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/console.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::skill {

/// The global flow, given the checked, de-duplicated ids. Throws CliError.
void remove_from_global(const SkillRemoveOptions& options, core::service::PlumewiseService& service,
                          const std::vector<std::string>& ids, output::Console& console);

/// The reindex after a removal, in either output mode; it never fails the command.
void reindex_after_removal(const SkillRemoveOptions& options, const core::service::PlumewiseService& service);

/// The ids that the plan finds installed, in the order requested.
std::vector<std::string> removable_ids(const std::vector<std::string>& ids,
                                       const core::project_apply::ProjectRemovalPlan& plan);

}  // namespace plumewise::cli::skill
