#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::model {

/// The record the core keeps for every registered skill; the skill manager holds one per id.
struct SkillDefinition {
    SkillId id;
    std::string name;
    std::string description;
    std::string version;
    std::optional<std::string> author;
    time::UtcTime created_at;
    time::UtcTime updated_at;
    std::filesystem::path skill_file;  ///< the skill's SKILL.md
    std::optional<std::vector<std::filesystem::path>> reference_files;
    std::optional<std::vector<std::filesystem::path>> script_files;
    std::optional<std::vector<std::filesystem::path>> asset_files;
    std::optional<std::string> execution_environment;      ///< kept as given; nothing here interprets it
    std::optional<std::vector<std::string>> dependencies;  ///< ids of skills this one depends on
    std::optional<std::uint64_t> timeout;                  ///< kept as given; nothing here interprets it
    Origin origin;
    std::optional<std::string> commit_hash;
    std::optional<time::UtcTime> fetched_at;

    /// All seventeen members in field order, absent values as null, times in RFC 3339 UTC. Throws
    /// SerializeError "path contains invalid UTF-8 characters" for a path that is not valid UTF-8.
    nlohmann::ordered_json to_json() const;

    friend bool operator==(const SkillDefinition&, const SkillDefinition&) = default;
};

}  // namespace plumewise::core::model
