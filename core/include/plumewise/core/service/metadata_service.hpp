#pragma once

// The short skill records that searches and listings return, and the service that searches the
// registered skills by keyword and loads a registered skill's frontmatter.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/service/skill_manager.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::service {

/// The short description of one skill.
struct SkillMetadata {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::optional<std::string> author;
    std::uint64_t token_estimate = 0;  ///< the description's byte length divided by 4
    time::UtcTime last_updated;

    /// The seven members in field order; author null when absent, last_updated in RFC 3339 UTC.
    nlohmann::ordered_json to_json() const;

    friend bool operator==(const SkillMetadata&, const SkillMetadata&) = default;
};

/// The short record of a registered skill.
SkillMetadata skill_metadata_of(const model::SkillDefinition& skill);

/// Keyword search and frontmatter loading over the registered skills. Operations only read the
/// skill manager and may run from any thread at once.
class MetadataService {
public:
    virtual ~MetadataService() = default;

    /// At most 10 skills, best first: the whole lower-cased query in the name (1.0 when equal,
    /// else 0.8) plus 0.6 when it is in the description; a skill found only through a query word
    /// of 3 bytes or more scores 0. Equal scores keep the listing order.
    virtual std::vector<SkillMetadata> search_skills(std::string_view query) const = 0;
    /// The same as search_skills.
    virtual std::vector<SkillMetadata> find_skills(std::string_view query) const = 0;
    /// The parsed SKILL.md of a registered skill. ServiceError: the id's validation failure,
    /// Custom "Skill not found: {id}", Custom "Skill file not found: {path}", Io, or a
    /// parse_skill_md failure.
    virtual model::SkillFrontmatter load_skill_metadata(std::string_view skill_id) const = 0;
};

/// The service over the core's skill manager.
class SkillMetadataService final : public MetadataService {
public:
    explicit SkillMetadataService(std::shared_ptr<const SkillManagement> skills) : skills_(std::move(skills)) {}

    std::vector<SkillMetadata> search_skills(std::string_view query) const override;
    std::vector<SkillMetadata> find_skills(std::string_view query) const override { return search_skills(query); }
    model::SkillFrontmatter load_skill_metadata(std::string_view skill_id) const override;

private:
    std::shared_ptr<const SkillManagement> skills_;
};

}  // namespace plumewise::core::service
