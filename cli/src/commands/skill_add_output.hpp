#pragma once

// What `skill add` tells the user after planning or applying: text lines, or one lifecycle
// document in JSON mode, and the reindex that follows an applied add.

#include <vector>

#include "commands/skill_add_project.hpp"
#include "plumewise/cli/commands/skill_options.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli {

void print_single_add(const SkillAddOptions& options, const AddTarget& target, const core::service::PlumewiseService& service);
void print_recursive_add(const SkillAddOptions& options, const std::vector<AddTarget>& targets,
                         const core::service::PlumewiseService& service);

}  // namespace plumewise::cli
