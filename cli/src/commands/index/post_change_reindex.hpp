#pragma once

// The reindex after a lifecycle command changed the installed skills. It never fails the command:
// the JSON entry reports what happened, the text entry only warns.

#include <string_view>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::index {

/// What the command asks of the reindex. `skip` is --no-reindex, or --offline where the command
/// has it; `auto_reindex` the project's setting.
struct ReindexRequest {
    bool reindex = false;
    bool skip = false;
    bool auto_reindex = true;
};

/// Decides and runs the reindex of the service's skills folder; `operation` ("add", "update",
/// "bundle add", ...) names the command in a failure.
output::LifecycleIndexResult auto_reindex_after_change(std::string_view operation, const core::service::PlumewiseService& service,
                                                       const ReindexRequest& request);

/// The quiet index rebuild for text mode. A rebuild that fails is one "[WARNING] Auto-reindex
/// after '{operation}' failed: {error}" line on standard error; its "Reindex skipped: " line goes
/// through the line printer in text mode and to standard error in JSON mode, so that a JSON
/// document stays the only standard output.
void auto_reindex_with_notice(std::string_view operation, const core::service::PlumewiseService& service,
                              const ReindexRequest& request);

/// "   Indexed {count} skill(s)", a warning on standard error for a failure, else
/// "   Indexing skipped: {diagnostic}".
void print_reindex_outcome(const output::LifecycleIndexResult& result);

}  // namespace plumewise::cli::index
