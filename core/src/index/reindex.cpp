#include "plumewise/core/index/reindex.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "index/log_targets.hpp"
#include "index/skill_file_walk.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/index/embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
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
                                       const model::SkillFolders& skill_folders) {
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

// The endpoint stopped answering before this skill's turn, so it was not asked.
struct NotTried {};

constexpr std::string_view kNotTried = "endpoint not answering; not tried";

// A time-out, or this many calls in a row that found no connection, and the endpoint is taken to
// be down: each further call would only wait out its own limit.
constexpr std::size_t kSilentCallsToStop = 2;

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

// Only a folder known to be gone counts as gone: one that cannot be looked at may still be there.
bool folder_is_gone(const fs::path& folder) {
    std::error_code error;
    return fs::symlink_status(folder, error).type() == fs::file_type::not_found;
}

class Reindexer {
public:
    Reindexer(const EmbeddingProvider& provider, VectorIndexService& index, bool force)
        : provider_(provider), index_(index), model_(provider.model()), force_(force), record_(stored_record()) {
        // Vectors of another model do not compare with this one's: every skill is embedded again.
        if (record_ && record_->model != model_) {
            force_ = true;
            recast_ = true;
        } else if (record_) {
            stored_dimensions_ = record_->dimensions;
        }
    }

    // True when the skill was embedded and written; false when its row is current.
    bool process(const std::string& id, const fs::path& file) {
        const std::string hash = foundation::crypto::sha256_hex(model::read_outside_file(file));
        if (!force_ && is_current(id, hash)) return false;
        if (!file.has_parent_path()) throw ServiceError::validation("Skill file has no parent directory");
        const model::SkillFrontmatter frontmatter = model::parse_skill_md(read_utf8_text(file));
        nlohmann::json json = frontmatter_json(frontmatter);
        if (not_answering_) throw NotTried{};
        std::vector<float> embedding = embed(frontmatter.name + "\n" + frontmatter.description);
        check_length(embedding.size());
        index_.upsert(id, file.parent_path(), std::move(json), std::move(embedding), hash);
        return true;
    }

    /// Whether the endpoint's vectors turned out to have another length than the stored ones part
    /// way through a run that was not forced: the skills found current before then are not.
    bool stored_vectors_went_stale() const { return length_changed_; }

    /// Records the model and the length the rows now have, unless a run that had to embed every
    /// skill again left some with their old vectors: the next rebuild then tries again.
    void save_record(const ReindexOutcome& outcome) {
        const std::optional<std::size_t> dimensions = run_dimensions_ ? run_dimensions_ : stored_dimensions_;
        if (!dimensions) return;
        const bool mixed = recast_ && std::ranges::any_of(outcome.failures, &ReindexFailure::endpoint);
        const EmbeddingRecord record{.model = model_, .dimensions = *dimensions};
        if (mixed || record_ == record) return;
        try {
            index_.save_embedding_record(record);
        } catch (const ServiceError& error) {
            logging::warn(kLogTarget, "Failed to record the embedding model of the index: {}", error.what());
        }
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
            if (present.contains(row.id)) continue;
            if (!folder.holds(row.skill_path) && !folder_is_gone(row.skill_path)) continue;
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
    // A record that cannot be read counts as none: the index is then taken as this model's.
    std::optional<EmbeddingRecord> stored_record() {
        try {
            return index_.embedding_record();
        } catch (const ServiceError& error) {
            logging::warn(kLogTarget, "Failed to read the embedding model of the index: {}", error.what());
            return std::nullopt;
        }
    }

    // A row is current when its file is unchanged and its vector has the index's length; without
    // a record, the first row read tells that length. A row that cannot be read counts as none:
    // the skill is then indexed afresh.
    bool is_current(const std::string& id, const std::string& hash) {
        std::optional<IndexedSkillRow> row;
        try {
            row = index_.get(id);
        } catch (const ServiceError&) {
        }
        if (!row || row->file_hash != hash) return false;
        const std::optional<std::size_t> expected = run_dimensions_ ? run_dimensions_ : stored_dimensions_;
        if (!expected) stored_dimensions_ = row->embedding.size();
        return !expected || row->embedding.size() == *expected;
    }

    std::vector<float> embed(const std::string& text) {
        try {
            std::vector<float> embedding = provider_.embed(text);
            silent_calls_ = 0;
            return embedding;
        } catch (const EmbeddingNotAnswered& error) {
            ++silent_calls_;
            if (error.timed_out() || silent_calls_ >= kSilentCallsToStop) not_answering_ = true;
            throw EndpointFailure{error};
        } catch (const ServiceError& error) {
            silent_calls_ = 0;
            throw EndpointFailure{error};
        }
    }

    // The first vector of the run sets the length; one that differs from the stored rows' makes
    // them all stale. A later vector of another length would not compare with the rest.
    void check_length(std::size_t length) {
        if (run_dimensions_) {
            if (length == *run_dimensions_) return;
            throw EndpointFailure{ServiceError::custom("The embeddings endpoint answered a vector of " + std::to_string(length) +
                                                       " components where the others have " +
                                                       std::to_string(*run_dimensions_))};
        }
        run_dimensions_ = length;
        if (!stored_dimensions_ || *stored_dimensions_ == length) return;
        recast_ = true;
        if (!force_) length_changed_ = true;
        force_ = true;
    }

    const EmbeddingProvider& provider_;
    VectorIndexService& index_;
    const std::string model_;
    bool force_;
    const std::optional<EmbeddingRecord> record_;
    std::optional<std::size_t> stored_dimensions_;  ///< the length of the rows already stored
    std::optional<std::size_t> run_dimensions_;     ///< the length of the vectors this run got
    bool recast_ = false;          ///< every row is to be embedded again
    bool length_changed_ = false;  ///< recast only once the first vector came
    std::size_t silent_calls_ = 0;
    bool not_answering_ = false;
};

// Processes one file into the outcome: indexed, unchanged or failed. True when unchanged.
bool reindex_one(Reindexer& reindexer, const std::string& id, const fs::path& file, ReindexOutcome& outcome) {
    try {
        if (reindexer.process(id, file)) {
            ++outcome.count;
            return false;
        }
        ++outcome.unchanged;
        return true;
    } catch (const EndpointFailure& failure) {
        // Reported once by the caller; per skill only for whoever follows the log closely.
        logging::info(kLogTarget, "Failed to reindex skill {}: {}", id, failure.error.what());
        outcome.failures.push_back({.skill_id = id, .message = failure.error.what(), .endpoint = true});
    } catch (const NotTried&) {
        logging::info(kLogTarget, "Failed to reindex skill {}: {}", id, kNotTried);
        outcome.failures.push_back({.skill_id = id, .message = std::string(kNotTried), .endpoint = true});
        ++outcome.not_tried;
    } catch (const ServiceError& failure) {
        logging::warn(kLogTarget, "Failed to reindex skill {}: {}", id, failure.what());
        outcome.failures.push_back({.skill_id = id, .message = failure.what(), .endpoint = false});
    }
    return false;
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

    const model::SkillFolders skill_folders(files);
    std::set<std::string> present;
    for (const fs::path& file : files) {
        if (std::optional<std::string> id = skill_id_of(directory, file, skill_folders)) present.insert(std::move(*id));
    }

    Reindexer reindexer(*provider, *index, force);
    ReindexOutcome outcome{.reindexed = true, .total = files.size(), .endpoint = provider->endpoint()};
    std::vector<std::pair<std::string, fs::path>> found_current;
    for (std::size_t position = 0; position < files.size(); ++position) {
        foundation::process::stop_if_run_cancelled();
        const fs::path& file = files[position];
        std::string id = skill_id_of(directory, file, skill_folders).value_or("unknown");
        if (progress) progress(ReindexProgress{.skill_name = id, .current = position + 1, .total = files.size()});
        if (reindex_one(reindexer, id, file, outcome)) found_current.emplace_back(std::move(id), file);
    }
    if (reindexer.stored_vectors_went_stale()) {
        for (const auto& [id, file] : found_current) {
            foundation::process::stop_if_run_cancelled();
            --outcome.unchanged;
            reindex_one(reindexer, id, file, outcome);
        }
    }
    foundation::process::stop_if_run_cancelled();
    reindexer.save_record(outcome);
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
           " failed; they keep their previous index rows. First failure (" + first->skill_id + "): " + first->message +
           (outcome.not_tried == 0 ? ""
                                   : "; endpoint not answering; " + std::to_string(outcome.not_tried) +
                                         " skills not tried, they keep their rows");
}

}  // namespace plumewise::core::index
