#pragma once

// Brings the skill index in line with the skill folders on disk: embeds each skill whose
// SKILL.md changed since it was indexed and removes the rows of skills that are gone.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plumewise/core/index/embedding_provider.hpp"

namespace plumewise::core::index {

class VectorIndexService;

struct ReindexOutcome {
    bool reindexed = false;  ///< false when the reindex could not run
    std::size_t count = 0;   ///< skills embedded and written in this run
    std::optional<std::string> reason;  ///< why it did not run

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
/// provider and index; without either it does not run and says why. A skill that fails is
/// logged and skipped, never fatal. Throws ServiceError: Config "Skills directory does not
/// exist: {dir}", or Io when the folder cannot be listed.
ReindexOutcome reindex_skills_directory(const ReindexResources& resources,
                                        const std::optional<std::filesystem::path>& skills_dir,
                                        const ReindexProgressCallback& progress = {});

}  // namespace plumewise::core::index
