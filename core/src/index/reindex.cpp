#include "plumewise/core/index/reindex.hpp"

#include <algorithm>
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
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::index {

namespace fs = std::filesystem;

namespace {

// The row id: the name of the folder that holds the SKILL.md, "scope/name" in a scope folder.
std::optional<std::string> skill_id_of(const fs::path& directory, const fs::path& file,
                                       const std::set<fs::path>& skill_folders) {
    if (file.parent_path().filename().empty()) return std::nullopt;
    return model::skill_id_text_of_file(directory, file, skill_folders);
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

// The embeddings endpoint failed one skill: the caller reports these once, not per skill.
struct EndpointFailure {
    ServiceError error;
};

// The walked folder in the two forms a row's path is compared with: as written (made absolute
// and normal) and as resolved. A trailing separator is dropped, so that "/a/b/" holds "/a/b/c".
struct WalkedFolder {
    explicit WalkedFolder(const fs::path& folder) {
        std::error_code ignored;
        lexical = without_trailing_separator(fs::absolute(folder, ignored).lexically_normal());
        resolved = without_trailing_separator(fs::weakly_canonical(folder, ignored));
    }

    // Whether `path` lies inside the folder, compared as written and, where the two differ only by
    // links or relative steps, as resolved.
    bool holds(const fs::path& path) const {
        std::error_code ignored;
        if (model::is_within_root(fs::absolute(path, ignored).lexically_normal(), lexical)) return true;
        const fs::path resolved_path = fs::weakly_canonical(path, ignored);
        return !resolved_path.empty() && !resolved.empty() && model::is_within_root(resolved_path, resolved);
    }

    fs::path lexical;
    fs::path resolved;

private:
    static fs::path without_trailing_separator(fs::path folder) {
        return folder.has_filename() ? folder : folder.parent_path();
    }
};

class Reindexer {
public:
    Reindexer(const EmbeddingProvider& provider, VectorIndexService& index, bool force)
        : provider_(provider), index_(index), force_(force) {}

    // True when the skill was embedded and written; false when its row is current.
    bool process(const std::string& id, const fs::path& file) {
        const std::string hash = foundation::crypto::sha256_hex(model::read_outside_file(file));
        if (!force_ && stored_hash(id) == hash) return false;
        if (!file.has_parent_path()) throw ServiceError::validation("Skill file has no parent directory");
        const model::SkillFrontmatter frontmatter = model::parse_skill_md(read_utf8_text(file));
        nlohmann::json json = frontmatter_json(frontmatter);
        std::vector<float> embedding;
        try {
            embedding = provider_.embed(frontmatter.name + "\n" + frontmatter.description);
        } catch (const ServiceError& error) {
            throw EndpointFailure{error};
        }
        index_.upsert(id, file.parent_path(), std::move(json), std::move(embedding), hash);
        return true;
    }

    // The number of rows removed.
    std::size_t remove_stale(const std::set<std::string>& present, const fs::path& walked) {
        std::vector<IndexedSkillRow> rows;
        try {
            rows = index_.get_all();
        } catch (const ServiceError& error) {
            logging::warn(kLogTarget, "Failed to retrieve all indexed skills for cleanup: {}", error.what());
            return 0;
        }
        std::size_t removed = 0;
        const WalkedFolder folder(walked);
        for (const IndexedSkillRow& row : rows) {
            if (present.contains(row.id) || !folder.holds(row.skill_path)) continue;
            logging::info(kLogTarget, "Removing stale index entry: {}", row.id);
            try {
                index_.remove(row.id);
                ++removed;
            } catch (const ServiceError& error) {
                logging::warn(kLogTarget, "Failed to remove stale index entry {}: {}", row.id, error.what());
            }
        }
        return removed;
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
    bool force_;
};

// Processes one file into the outcome: indexed, unchanged or failed.
void reindex_one(Reindexer& reindexer, const std::string& id, const fs::path& file, ReindexOutcome& outcome) {
    try {
        if (reindexer.process(id, file)) {
            ++outcome.count;
        } else {
            ++outcome.unchanged;
        }
    } catch (const EndpointFailure& failure) {
        // Reported once by the caller; per skill only for whoever follows the log closely.
        logging::info(kLogTarget, "Failed to reindex skill {}: {}", id, failure.error.what());
        outcome.failures.push_back({.skill_id = id, .message = failure.error.what(), .endpoint = true});
    } catch (const ServiceError& failure) {
        logging::warn(kLogTarget, "Failed to reindex skill {}: {}", id, failure.what());
        outcome.failures.push_back({.skill_id = id, .message = failure.what(), .endpoint = false});
    }
}

}  // namespace

ReindexOutcome reindex_skills_directory(const ReindexResources& resources, const std::optional<fs::path>& skills_dir,
                                        const ReindexProgressCallback& progress, bool force) {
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

    const std::set<fs::path> skill_folders = model::folders_of_skill_files(files);
    std::set<std::string> present;
    for (const fs::path& file : files) {
        if (std::optional<std::string> id = skill_id_of(directory, file, skill_folders)) present.insert(std::move(*id));
    }

    Reindexer reindexer(*provider, *index, force);
    ReindexOutcome outcome{.reindexed = true, .total = files.size(), .endpoint = provider->endpoint()};
    for (std::size_t position = 0; position < files.size(); ++position) {
        const fs::path& file = files[position];
        const std::string id = skill_id_of(directory, file, skill_folders).value_or("unknown");
        if (progress) progress(ReindexProgress{.skill_name = id, .current = position + 1, .total = files.size()});
        reindex_one(reindexer, id, file, outcome);
    }
    outcome.removed = reindexer.remove_stale(present, directory);
    return outcome;
}

std::optional<std::string> endpoint_failure_message(const ReindexOutcome& outcome) {
    const auto first = std::find_if(outcome.failures.begin(), outcome.failures.end(),
                                    [](const ReindexFailure& failure) { return failure.endpoint; });
    if (first == outcome.failures.end()) return std::nullopt;
    const auto failed = std::count_if(outcome.failures.begin(), outcome.failures.end(),
                                      [](const ReindexFailure& failure) { return failure.endpoint; });
    const std::string endpoint = outcome.endpoint.empty() ? "the embeddings endpoint" : outcome.endpoint;
    return "Could not index " + std::to_string(failed) + " of " + std::to_string(outcome.total) + " skills: " + endpoint +
           " failed; they keep their previous index rows. First failure (" + first->skill_id + "): " + first->message;
}

}  // namespace plumewise::core::index
