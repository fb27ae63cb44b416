#pragma once

// What `skill add` tells the user after planning or applying: text lines, or one lifecycle
// document in JSON mode, and how the reindex that followed an applied add went.

#include <optional>
#include <vector>

#include "commands/skill/options.hpp"
#include "plumewise/core/project_apply/global_add.hpp"
#include "plumewise/core/project_apply/post_change_reindex.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::skill {

/// The reindex after the add; none after a preview.
using Reindexed = std::optional<core::project_apply::PostChangeReindex>;

void print_single_add(const SkillAddOptions& options, const core::project_apply::ProjectAddTarget& target,
                      const core::service::PlumewiseService& service, const Reindexed& reindex);
void print_recursive_add(const SkillAddOptions& options, const std::vector<core::project_apply::ProjectAddTarget>& targets,
                         const Reindexed& reindex);

void print_global_add_preview(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& planned);
/// The reindex's report and the success line, or the document.
void print_global_add_applied(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& applied,
                              const Reindexed& reindex);

}  // namespace plumewise::cli::skill
