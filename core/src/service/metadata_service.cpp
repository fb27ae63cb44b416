/*
 * Answers keyword searches over the skills that the skill manager lists, and loads the front
 * matter of a single skill. The search compares lower-cased names and descriptions with the query,
 * scores the matches and converts the best of them into SkillMetadata. load_skill_metadata finds
 * the skill through the same manager, but parses its file anew instead of using the listed values.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/service/metadata_service.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::service {
namespace {

constexpr std::size_t kMaxResults = 10;
// Query words shorter than this never make a match on their own.
constexpr std::size_t kMinWordBytes = 3;

// Splits at Unicode white space; a run of it yields no empty words, because only a non-empty word
// is pushed.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = foundation::text::next_code_point(text, pos);
        // Steps over one byte that could not be decoded, so that the loop moves on; the byte stays
        // part of the current word.
        if (!c) ++pos;
        if (c && foundation::text::is_unicode_white_space(*c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word is appended.
            current.clear();
        } else {
            current.append(text.substr(start, pos - start));
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

struct Scored {
    float score;
    // Points into the skills vector of search_skills, which must outlive the matches and not be
    // changed meanwhile.
    const model::SkillDefinition* skill;
};

}  // namespace

nlohmann::ordered_json SkillMetadata::to_json() const {
    nlohmann::ordered_json json;
    json["id"] = id;
    json["name"] = name;
    json["description"] = description;
    json["version"] = version;
    // An absent author is written as null, so the key is present either way.
    json["author"] = author ? nlohmann::ordered_json(*author) : nlohmann::ordered_json(nullptr);
    json["token_estimate"] = token_estimate;
    json["last_updated"] = time::format_rfc3339(last_updated);
    return json;
}

// The token estimate is the description's size in bytes divided by four, rounded down: 43 bytes
// give 10, and 3 bytes give 0.
SkillMetadata skill_metadata_of(const model::SkillDefinition& skill) {
    return {skill.id.str(), skill.name,   skill.description, skill.version,
            skill.author,   skill.description.size() / 4, skill.updated_at};
}

std::vector<SkillMetadata> SkillMetadataService::search_skills(std::string_view query) const {
    const std::vector<model::SkillDefinition> skills = skills_->list_skills();
    const std::string q = foundation::text::to_lower_unicode(query);
    std::vector<std::string> words = words_of(q);
    // The size is in bytes: "ci" is dropped, while a single character of three bytes stays. The
    // whole query is still looked for below, however short it is.
    std::erase_if(words, [](const std::string& word) { return word.size() < kMinWordBytes; });

    std::vector<Scored> matches;
    for (const model::SkillDefinition& skill : skills) {
        const std::string name = foundation::text::to_lower_unicode(skill.name);
        const std::string description = foundation::text::to_lower_unicode(skill.description);
        // An empty query is found at the start of any text, so it matches every skill.
        const bool in_name = name.find(q) != std::string::npos;
        const bool in_description = description.find(q) != std::string::npos;
        const bool by_word = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
            return name.find(word) != std::string::npos || description.find(word) != std::string::npos;
        });
        if (!in_name && !in_description && !by_word) continue;
        // A name that contains the query scores 0.8, and 1.4 if the description contains it as
        // well. A match by single words alone scores 0 but is still listed, after the others.
        float score = name == q ? 1.0f : in_name ? 0.8f : 0.0f;
        if (in_description) score += 0.6f;
        matches.push_back({score, &skill});
    }
    // Stable, so that skills with equal scores keep the manager's order.
    std::stable_sort(matches.begin(), matches.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<SkillMetadata> results;
    for (std::size_t i = 0; i < matches.size() && i < kMaxResults; ++i) {
        results.push_back(skill_metadata_of(*matches[i].skill));
    }
    return results;
}

model::SkillFrontmatter SkillMetadataService::load_skill_metadata(std::string_view skill_id) const {
    const model::SkillId id = model::validate_skill_id(std::string(skill_id));
    const std::optional<model::SkillDefinition> skill = skills_->get_skill(id);
    if (!skill) throw ServiceError::custom("Skill not found: " + id.str());
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined is also reported as not found.
    std::error_code error;
    if (!std::filesystem::exists(skill->skill_file, error)) {
        throw ServiceError::custom("Skill file not found: " + skill->skill_file.string());
    }
    return model::parse_skill_md(model::read_outside_file(skill->skill_file));
}

}  // namespace plumewise::core::service
