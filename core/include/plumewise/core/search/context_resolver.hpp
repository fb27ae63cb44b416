#pragma once

// Tells an agent which installed skills fit a prompt, where their files are and what they say.
// One skill that is missing, unreadable or outside the skills root never fails a request: it is
// dropped or a field stays empty, with a warning in the log.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/service/service_config.hpp"

namespace plumewise::core::service {
class PlumewiseService;
class SkillManagement;
class MetadataService;
}  // namespace plumewise::core::service

namespace plumewise::core::index {
class VectorIndexService;
}  // namespace plumewise::core::index

namespace plumewise::core::search {

/// The largest SKILL.md whose whole text a resolve returns.
inline constexpr std::size_t kMaxFullContentBytes = 512000;

enum class ContextScope { Local };
enum class ContentMode { None, Preview, Full };

struct ResolveContextRequest {
    std::string prompt;
    std::size_t limit = 0;
    ContextScope scope = ContextScope::Local;
    ContentMode include_content = ContentMode::None;
    bool resolve_paths = true;
};

/// The four places of a skill, each present only when it lies inside the skills root.
struct SkillPaths {
    std::optional<std::string> skill_md_path;
    std::optional<std::string> skill_root_path;
    std::optional<std::string> references_dir_path;
    std::optional<std::string> assets_dir_path;

    friend bool operator==(const SkillPaths&, const SkillPaths&) = default;
};

struct ResolvedSkill {
    std::string skill_id;
    std::string name;
    std::string description;
    float score = 0;
    SkillPaths paths;
    std::optional<std::string> content_preview;
    std::optional<std::string> content_full;
};

struct ResolveContextResponse {
    std::string query;  ///< the prompt exactly as given
    ContextScope scope = ContextScope::Local;
    std::vector<ResolvedSkill> results;
    std::vector<std::string> allowed_roots;  ///< the skills root, then each distinct skill folder
};

/// "local"
std::string_view context_scope_name(ContextScope scope);

/// The members query, scope, results and allowed_roots; each result with all ten of its members
/// in field order, null for an absent value.
nlohmann::ordered_json to_json(const ResolveContextResponse& response);

/// One skill proposed for a prompt, before it is looked up in the registry.
struct ResolveCandidate {
    std::string skill_id;
    std::string name;
    std::string description;
    float score = 0;

    friend bool operator==(const ResolveCandidate&, const ResolveCandidate&) = default;
};

/// Built for one request from the service; keeps no cache, so every resolve reads the registry,
/// the index and the skill documents afresh. Its steps are public so that each caller keeps its
/// own validation and fallback around the one selection.
class ContextResolver {
public:
    /// `embedding_client` configures the provider made for each semantic attempt.
    explicit ContextResolver(const service::PlumewiseService& service,
                             foundation::http::ClientOptions embedding_client = index::embedding_client_options());

    /// Ranks by embedding similarity (semantic_candidates), else by the text search (score 1.0),
    /// then selects. Throws ServiceError Validation "RESOLVE_EMPTY_PROMPT: prompt cannot be empty
    /// or whitespace-only" or "RESOLVE_LIMIT_ZERO: limit must be greater than 0", or the text
    /// search's error.
    ResolveContextResponse resolve(const ResolveContextRequest& request) const;

    /// The index's `limit` best rows for the prompt, through a provider made for this call. None,
    /// with the reason logged at debug level, when the service has no embedding settings or no
    /// index, OPENAI_API_KEY is unset or blank, or the endpoint or the index fails.
    std::optional<std::vector<ResolveCandidate>> semantic_candidates(std::string_view prompt, std::size_t limit) const;
    /// The text search's first `limit` matches, score 1.0. Throws its ServiceError.
    std::vector<ResolveCandidate> text_candidates(std::string_view prompt, std::size_t limit) const;
    /// The first `limit` registered skills in the registry's order, score 1.0. Throws the
    /// listing's ServiceError.
    std::vector<ResolveCandidate> registered_candidates(std::size_t limit) const;

    /// The answer for `candidates` in order: each one registered under a valid id, up to the
    /// request's limit, with its paths and content as asked; then the allowed roots.
    ResolveContextResponse select(const ResolveContextRequest& request,
                                  const std::vector<ResolveCandidate>& candidates) const;

    /// The SKILL.md, its folder and the folder's `references` and `assets` folders (when they
    /// are folders), each as resolve_context_path gives it.
    static SkillPaths resolve_skill_paths(const std::filesystem::path& skills_root,
                                          const std::filesystem::path& skill_md);

private:
    std::filesystem::path skills_root_;
    std::optional<service::EmbeddingSettings> embedding_settings_;
    foundation::http::ClientOptions embedding_client_;
    std::shared_ptr<const service::SkillManagement> skill_manager_;
    std::shared_ptr<const service::MetadataService> metadata_;
    std::shared_ptr<index::VectorIndexService> skill_index_;
};

/// The display text of `path` in canonical form when it lies inside `skills_root`, or behind a
/// link placed directly in the root; otherwise none, with the warning "RESOLVE_PATH_ESCAPE: path
/// '{path}' validation failed: {error}".
std::optional<std::string> resolve_context_path(const std::filesystem::path& skills_root,
                                                const std::filesystem::path& path);

/// The frontmatter head (through the second "---" line) and at most 20 lines after it, joined
/// with "\n"; without a frontmatter head, the first 20 lines.
std::string skill_md_preview(std::string_view text);

}  // namespace plumewise::core::search
