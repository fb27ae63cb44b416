#pragma once

// What `project install` tells: the dry run's preview, or the applied install's notes, reindex
// outcome and result, as text or as one JSON record.

#include "commands/project/options.hpp"
#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/project_apply/project_install.hpp"

namespace plumewise::cli::project {

/// The preview of a checked dry run.
void print_install_dry_run(const ProjectInstallOptions& options, const core::project_apply::ProjectInstallResult& result);

/// The text printed before the reindex.
void print_applied_notes(const core::project_apply::AppliedInstall& applied);

/// The result after the reindex.
void print_applied_install(const ProjectInstallOptions& options, const core::project_apply::ProjectInstallResult& result,
                           const output::LifecycleIndexResult& indexing);

}  // namespace plumewise::cli::project
