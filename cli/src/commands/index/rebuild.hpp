#pragma once

// The body of `index rebuild`: reindexes the skills folder and reports progress and a summary.
// The post-change reindex of the lifecycle commands runs the same procedure quietly.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "commands/index/options.hpp"
#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::index {

enum class ProgressMode {
    Inline,    ///< one line rewritten in place on the terminal
    Detailed,  ///< one line per skill
    Quiet,     ///< no per-skill output and no summary
};

/// --progress, else --no-progress, else PLUMEWISE_NO_PROGRESS (any valid value, the empty one
/// included), else whether standard output is a terminal.
ProgressMode decide_progress_mode(bool progress, bool no_progress, bool stdout_is_terminal);

/// What the progress callback and the command share while one rebuild runs.
struct ReindexProgressState {
    std::shared_ptr<std::atomic<bool>> any_event = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::size_t>> total = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<bool>> found_announced = std::make_shared<std::atomic<bool>>(false);
    bool no_progress = false;
    bool detailed = false;
    bool inline_line = false;
};

/// Announces the skills found once, then a line per skill (detailed) or the in-place line.
void print_reindex_progress(const ReindexProgressState& state, const core::index::ReindexProgress& event);

/// "Reindex skipped: {reason}. Run 'plumewise cli doctor' for setup guidance." for a reindex that
/// could not run.
std::string skipped_reindex_line(const core::index::ReindexOutcome& outcome);

/// Reindexes the service's skills folder (--force: every skill embedded again), then says how
/// each skill fared unless --no-progress. Fails with the Validation error "--progress and
/// --no-progress cannot be used together" before anything else, with the core error of a failed
/// reindex, and with one ServiceError (Custom) when the embeddings endpoint failed any skill.
void rebuild_index(const IndexRebuildOptions& options, const core::service::PlumewiseService& service);

/// The body of `index rebuild`: gets the shared service, then runs rebuild_index.
void index_rebuild_command(const IndexRebuildOptions& options);

}  // namespace plumewise::cli::index
