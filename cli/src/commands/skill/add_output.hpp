#pragma once

// What `skill add` tells the user after planning or applying: text lines, or one lifecycle
// document in JSON mode, and the reindex that follows an applied add.

#include <vector>

#include "commands/skill/options.hpp"
#include "plumewise/core/project_apply/global_add.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::skill {

void print_single_add(const SkillAddOptions& options, const core::project_apply::ProjectAddTarget& target, const core::service::PlumewiseService& service);
void print_recursive_add(const SkillAddOptions& options, const std::vector<core::project_apply::ProjectAddTarget>& targets,
                         const core::service::PlumewiseService& service);

void print_global_add_preview(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& planned);
/// Reindexes, then prints the document or the success line.
void print_global_add_applied(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& applied,
                              const core::service::PlumewiseService& service);

}  // namespace plumewise::cli::skill
