#pragma once

// The skill index in one SQLite file. Each operation opens the file afresh (creating the file,
// its folder, the table and its index when missing) and closes it before returning, so nothing
// is held between calls and several processes may share the file.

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

private:
    std::filesystem::path db_path_;
    Clock clock_;
};

}  // namespace plumewise::core::index
