#pragma once

// The skill index as the core service holds it: one row per indexed skill with its frontmatter,
// its embedding and the hash of its SKILL.md.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/index/embedding_record.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::index {

/// One row of the index as it is handed out.
struct IndexedSkillRow {
    std::string id;
    std::filesystem::path skill_path;
    nlohmann::json frontmatter;
    std::vector<float> embedding;
    std::string file_hash;
    time::UtcTime updated_at;

    friend bool operator==(const IndexedSkillRow&, const IndexedSkillRow&) = default;
};

/// A row with its similarity to a query.
struct ScoredSkillRow {
    IndexedSkillRow row;
    float score = 0;
};

/// The index operations. Every failure is a ServiceError of kind Custom. Calls may come from any
/// thread at once; the store keeps no state of its own between them.
class VectorIndexService {
public:
    virtual ~VectorIndexService() = default;

    /// Writes the row for `id`, replacing a row of that id whole, stamped with the current time.
    virtual void upsert(std::string id, std::filesystem::path skill_path, nlohmann::json frontmatter,
                        std::vector<float> embedding, std::string file_hash) = 0;
    /// Every row scored by cosine similarity to `query`, best first (equal scores in read order),
    /// at most `limit` of them.
    virtual std::vector<ScoredSkillRow> search_similar(std::span<const float> query, std::size_t limit) = 0;
    /// The row of `id`; none when there is no such row.
    virtual std::optional<IndexedSkillRow> get(std::string_view id) = 0;
    /// Deletes the row of `id`; an unknown id is no error.
    virtual void remove(std::string_view id) = 0;
    /// Every row, in the order the database returns them.
    virtual std::vector<IndexedSkillRow> get_all() = 0;
    /// What the rows were embedded with; none for an index that keeps no such record.
    virtual std::optional<EmbeddingRecord> embedding_record() { return std::nullopt; }
    /// Records what the rows are embedded with, replacing the former record.
    virtual void save_embedding_record(const EmbeddingRecord& /*record*/) {}
};

}  // namespace plumewise::core::index
