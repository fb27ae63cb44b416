#pragma once

// The reindex after a lifecycle command changed the installed skills, as the core runs it
// (core::project_apply::reindex_after_change), and its report. It never fails the command: the
// JSON entry reports what happened, the text entry only warns.

#include <string_view>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/project_apply/post_change_reindex.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::index {

using ReindexRequest = core::project_apply::ReindexRequest;

/// The document's entry for a reindex that ran or was kept from running; `operation` ("add",
/// "update", "bundle add", ...) names the command in a failure.
output::LifecycleIndexResult lifecycle_index_result(std::string_view operation,
                                                    const core::project_apply::PostChangeReindex& reindex);

/// The text mode's report: nothing for a reindex kept from running or run to its end, one
/// "[WARNING] Auto-reindex after '{operation}' failed: {error}" line on standard error for a
/// failure; the "Reindex skipped: " line of one that could not run goes through the line printer
/// in text mode and to standard error in JSON mode, so that a JSON document stays the only
/// standard output.
void print_reindex_notice(std::string_view operation, const core::project_apply::PostChangeReindex& reindex);

/// Runs the reindex, then lifecycle_index_result.
output::LifecycleIndexResult auto_reindex_after_change(std::string_view operation, const core::service::PlumewiseService& service,
                                                       const ReindexRequest& request);

/// Runs the reindex, then print_reindex_notice.
void auto_reindex_with_notice(std::string_view operation, const core::service::PlumewiseService& service,
                              const ReindexRequest& request);

/// "   Indexed {count} skill(s)", a warning on standard error for a failure, else
/// "   Indexing skipped: {diagnostic}".
void print_reindex_outcome(const output::LifecycleIndexResult& result);

}  // namespace plumewise::cli::index
