#pragma once

// Brings the skill index in line with the skill folders on disk: embeds each skill whose
// SKILL.md changed since it was indexed and removes the rows of skills that are gone.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/index/embedding_provider.hpp"

namespace plumewise::core::index {

class VectorIndexService;

/// One skill that kept its old row (if any) because this run could not index it.
struct ReindexFailure {
    std::string skill_id;
    std::string message;  ///< the error's display text
    bool endpoint = false;  ///< the embeddings endpoint failed, not the skill's own file

    friend bool operator==(const ReindexFailure&, const ReindexFailure&) = default;
};

struct ReindexOutcome {
    bool reindexed = false;  ///< false when the reindex could not run
    std::size_t count = 0;   ///< skills embedded and written in this run
    std::optional<std::string> reason;  ///< why it did not run
    std::size_t total = 0;      ///< SKILL.md files found
    std::size_t unchanged = 0;  ///< skills whose stored row was current
    std::size_t removed = 0;    ///< stale rows removed
    std::vector<ReindexFailure> failures;  ///< in walk order, the skills not tried included
    std::size_t not_tried = 0;  ///< skills left unasked once the endpoint stopped answering
    std::string endpoint;  ///< the embeddings endpoint asked, as it may be shown

    friend bool operator==(const ReindexOutcome&, const ReindexOutcome&) = default;
};

/// One SKILL.md about to be processed.
struct ReindexProgress {
    std::string skill_name;
    std::size_t current = 0;  ///< 1-based position among the files found
    std::size_t total = 0;
};

using ReindexProgressCallback = std::function<void(const ReindexProgress&)>;

/// What a reindex works with; the core service hands out its own (`reindex_resources()`).
struct ReindexResources {
    std::shared_ptr<EmbeddingProvider> provider;  ///< none: the reindex does not run
    std::shared_ptr<VectorIndexService> index;    ///< none: the reindex does not run
    std::filesystem::path skills_dir;             ///< the folder reindexed when none is named
};

/// Reindexes `skills_dir` (none: the resources' skills folder) with the resources' embedding
/// provider and index; without either it does not run and says why. A row is only ever replaced
/// by the skill's new row: a skill that fails keeps its old one and is listed in the outcome,
/// never fatal. `force` embeds every skill again, whatever its stored hash; so does a provider
/// whose model is not the one the index records, or whose vectors have another length than the
/// stored ones. The index then records the provider's model and vector length, unless such a
/// run left skills with their old vectors. After a call that timed out, or two in a row that
/// found no connection, the endpoint is asked nothing more: the skills that still needed it fail
/// as not tried. Stale rows are those of skills gone from the walked folder and those whose skill
/// folder no longer exists; the rows of other folders that exist are left alone. Throws
/// ServiceError: Config "Skills directory does not exist: {dir}", or Io when the folder cannot be
/// listed.
ReindexOutcome reindex_skills_directory(const ReindexResources& resources,
                                        const std::optional<std::filesystem::path>& skills_dir,
                                        const ReindexProgressCallback& progress = {}, bool force = false);

/// What a caller says once when the embeddings endpoint failed some skills: how many of how
/// many, the endpoint and the first cause, and how many were not tried. None when the endpoint
/// failed none.
std::optional<std::string> endpoint_failure_message(const ReindexOutcome& outcome);

}  // namespace plumewise::core::index
