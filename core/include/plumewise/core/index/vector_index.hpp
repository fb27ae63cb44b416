#pragma once

// The skill index in one SQLite file. Each operation opens the file afresh and closes it before
// returning, so nothing is held between calls and several processes may share the file. A write
// creates the file, its folder, the tables and the index when missing; a read of a file that is
// missing finds nothing and creates nothing.

#include <filesystem>
#include <functional>

#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::index {

class VectorIndex final : public VectorIndexService {
public:
    using Clock = std::function<time::UtcTime()>;

    /// Opens nothing. `clock` stamps `updated_at`.
    explicit VectorIndex(std::filesystem::path db_path, Clock clock = time::utc_now);

    const std::filesystem::path& db_path() const { return db_path_; }

    void upsert(std::string id, std::filesystem::path skill_path, nlohmann::json frontmatter,
                std::vector<float> embedding, std::string file_hash) override;
    std::vector<ScoredSkillRow> search_similar(std::span<const float> query, std::size_t limit) override;
    std::optional<IndexedSkillRow> get(std::string_view id) override;
    void remove(std::string_view id) override;
    std::vector<IndexedSkillRow> get_all() override;
    /// Kept in a table of its own beside `skills`.
    std::optional<EmbeddingRecord> embedding_record() override;
    void save_embedding_record(const EmbeddingRecord& record) override;

private:
    std::filesystem::path db_path_;
    Clock clock_;
};

}  // namespace plumewise::core::index
