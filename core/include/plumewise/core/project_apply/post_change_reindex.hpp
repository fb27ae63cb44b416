#pragma once

// The reindex after a change to the installed skills. It never fails the change: what happened
// comes back for the caller to report.

#include <optional>
#include <string>

#include "plumewise/core/index/reindex.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// What the change asks of the reindex. `skip` is --no-reindex, or --offline where the command
/// has it; `auto_reindex` the project's setting.
struct ReindexRequest {
    bool reindex = false;
    bool skip = false;
    bool auto_reindex = true;
};

/// How the reindex after a change went: not run (`not_run` says which rule), run to its end
/// (`outcome`), or failed (`failure`: the embeddings endpoint's failures, with the outcome, or the
/// error that stopped it, without).
struct PostChangeReindex {
    std::optional<std::string> not_run;
    std::optional<index::ReindexOutcome> outcome;
    std::optional<std::string> failure;

    friend bool operator==(const PostChangeReindex&, const PostChangeReindex&) = default;
};

/// Decides and runs the reindex of the service's skills folder. The first rule that applies
/// keeps it from running: "disabled by --no-reindex", "no embedding provider configured",
/// "automatic indexing is disabled". Never throws what the reindex throws.
PostChangeReindex reindex_after_change(const service::PlumewiseService& service, const ReindexRequest& request);

}  // namespace plumewise::core::project_apply
