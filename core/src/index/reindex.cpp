#include "plumewise/core/index/reindex.hpp"

#include <set>
#include <system_error>

#include "index/log_targets.hpp"
#include "index/skill_file_walk.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/index/embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::index {

namespace fs = std::filesystem;

namespace {

// The row id: the name of the folder that holds the SKILL.md.
std::optional<std::string> skill_id_of(const fs::path& file) {
    const fs::path folder = file.parent_path().filename();
    if (folder.empty()) return std::nullopt;
    return foundation::text::to_utf8_lossy(folder.native());
}

nlohmann::json optional_json(const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); }

nlohmann::json frontmatter_json(const model::SkillFrontmatter& frontmatter) try {
    nlohmann::json json = {
        {"name", frontmatter.name},
        {"description", frontmatter.description},
        {"version", optional_json(frontmatter.version)},
        {"author", optional_json(frontmatter.author)},
        {"license", optional_json(frontmatter.license)},
        {"compatibility", optional_json(frontmatter.compatibility)},
        {"dependencies", optional_json(frontmatter.dependencies)},
        {"metadata", optional_json(frontmatter.metadata)},
        {"allowed_tools", optional_json(frontmatter.allowed_tools)},
    };
    for (const auto& [key, value] : frontmatter.extra) json[key] = nlohmann::json::parse(value.dump());
    return json;
} catch (const nlohmann::json::exception& error) {
    throw ServiceError::validation(std::string("Failed to serialize frontmatter: ") + error.what());
}

std::string read_utf8_text(const fs::path& file) {
    std::string text = model::read_outside_file(file);
    if (!foundation::text::is_valid_utf8(text)) {
        throw ServiceError::io(IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                                       "stream did not contain valid UTF-8"));
    }
    return text;
}

class Reindexer {
public:
    Reindexer(const EmbeddingProvider& provider, VectorIndexService& index) : provider_(provider), index_(index) {}

    // True when the skill was embedded and written; false when its row is current.
    bool process(const std::string& id, const fs::path& file) {
        const std::string hash = foundation::crypto::sha256_hex(model::read_outside_file(file));
        if (stored_hash(id) == hash) return false;
        if (!file.has_parent_path()) throw ServiceError::validation("Skill file has no parent directory");
        const model::SkillFrontmatter frontmatter = model::parse_skill_md(read_utf8_text(file));
        nlohmann::json json = frontmatter_json(frontmatter);
        std::vector<float> embedding = provider_.embed(frontmatter.name + "\n" + frontmatter.description);
        index_.upsert(id, file.parent_path(), std::move(json), std::move(embedding), hash);
        return true;
    }

    void remove_stale(const std::set<std::string>& present) {
        std::vector<IndexedSkillRow> rows;
        try {
            rows = index_.get_all();
        } catch (const ServiceError& error) {
            logging::warn(kLogTarget, "Failed to retrieve all indexed skills for cleanup: {}", error.what());
            return;
        }
        for (const IndexedSkillRow& row : rows) {
            if (present.contains(row.id)) continue;
            logging::info(kLogTarget, "Removing stale index entry: {}", row.id);
            try {
                index_.remove(row.id);
            } catch (const ServiceError& error) {
                logging::warn(kLogTarget, "Failed to remove stale index entry {}: {}", row.id, error.what());
            }
        }
    }

private:
    // A row that cannot be read counts as none: the skill is then indexed afresh.
    std::optional<std::string> stored_hash(const std::string& id) {
        try {
            std::optional<IndexedSkillRow> row = index_.get(id);
            if (row) return std::move(row->file_hash);
        } catch (const ServiceError&) {
        }
        return std::nullopt;
    }

    const EmbeddingProvider& provider_;
    VectorIndexService& index_;
};

}  // namespace

ReindexOutcome reindex_skills_directory(const ReindexResources& resources, const std::optional<fs::path>& skills_dir,
                                        const ReindexProgressCallback& progress) {
    const std::shared_ptr<EmbeddingProvider>& provider = resources.provider;
    if (!provider) return ReindexOutcome{.reindexed = false, .reason = "no embedding provider configured"};
    const std::shared_ptr<VectorIndexService>& index = resources.index;
    if (!index) return ReindexOutcome{.reindexed = false, .reason = "no vector index configured"};

    const fs::path directory = skills_dir ? *skills_dir : resources.skills_dir;
    logging::info(kLogTarget, "Reindexing vector index for skills directory: {}", directory.string());
    std::error_code error;
    if (fs::status(directory, error).type() == fs::file_type::not_found) {
        throw ServiceError::config("Skills directory does not exist: " + directory.string());
    }
    const std::vector<fs::path> files = find_index_skill_files(directory);
    if (files.empty()) {
        // A folder without any SKILL.md keeps every row it has.
        logging::info(kLogTarget, "No skills found in {}", directory.string());
        return ReindexOutcome{.reindexed = true};
    }

    std::set<std::string> present;
    for (const fs::path& file : files) {
        if (std::optional<std::string> id = skill_id_of(file)) present.insert(std::move(*id));
    }

    Reindexer reindexer(*provider, *index);
    ReindexOutcome outcome{.reindexed = true};
    for (std::size_t position = 0; position < files.size(); ++position) {
        const fs::path& file = files[position];
        const std::string id = skill_id_of(file).value_or("unknown");
        if (progress) progress(ReindexProgress{.skill_name = id, .current = position + 1, .total = files.size()});
        try {
            if (reindexer.process(id, file)) ++outcome.count;
        } catch (const ServiceError& failure) {
            logging::warn(kLogTarget, "Failed to reindex skill {}: {}", id, failure.what());
        }
    }
    reindexer.remove_stale(present);
    return outcome;
}

}  // namespace plumewise::core::index
