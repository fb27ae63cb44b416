#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plumewise::agents::evals::checks {

// The records of a checks file: the checks decided on every trial, the language-model judges with
// their criteria, and the settings the judges share. Absent optional keys stay absent here; the
// judges' defaults are applied when they are resolved.

/// A case list: absent applies to every case, an empty list to none.
using CaseList = std::optional<std::vector<std::string>>;

struct TriggerExpectation {
    std::string pattern;
    bool expected = false;
    bool required = true;
    CaseList cases;
    bool operator==(const TriggerExpectation&) const = default;
};

struct CommandContains {
    std::string pattern;
    bool required = true;
    CaseList cases;
    bool operator==(const CommandContains&) const = default;
};

struct SkillInvoked {
    std::optional<std::string> skill;
    std::optional<std::string> path;
    bool expected = true;
    bool required = true;
    CaseList cases;
    bool operator==(const SkillInvoked&) const = default;
};

struct FileExists {
    std::filesystem::path path;
    bool required = true;
    CaseList cases;
    bool operator==(const FileExists&) const = default;
};

/// Written `max_tool_calls` or `max_command_count`; the record does not tell which.
struct MaxToolCalls {
    std::uint64_t limit = 0;
    bool required = true;
    CaseList cases;
    bool operator==(const MaxToolCalls&) const = default;
};

/// One `[[check]]` table, of the kind its `name` key gives.
struct CheckDefinition {
    using Kind = std::variant<TriggerExpectation, CommandContains, SkillInvoked, FileExists, MaxToolCalls>;
    Kind kind;
    bool operator==(const CheckDefinition&) const = default;
};

/// The request settings a judge may set itself or take from `[judge_defaults]`.
struct JudgeSettings {
    std::optional<std::string> model;
    std::optional<std::string> base_url;
    /// The name of the variable holding the API key, never the key.
    std::optional<std::string> api_key_env;
    std::optional<double> temperature;
    std::optional<double> top_p;
    std::optional<std::uint32_t> max_tokens;
    bool operator==(const JudgeSettings&) const = default;
};

/// The `[judge_defaults]` table: the shared settings and three that exist only here.
struct JudgeDefaults {
    JudgeSettings settings;
    std::optional<std::uint64_t> max_var_bytes;
    std::optional<std::uint32_t> max_retries;
    std::optional<std::uint64_t> timeout;
    bool operator==(const JudgeDefaults&) const = default;
};

enum class CriterionKind {
    Scale,  ///< "scale": an integer answer
    Bool,   ///< "bool": a yes-or-no answer
};

/// One `[[judge.criterion]]` table.
struct CriterionDefinition {
    std::string name;
    CriterionKind kind = CriterionKind::Scale;
    std::optional<std::uint32_t> scale;
    std::string description;
    bool operator==(const CriterionDefinition&) const = default;
};

/// One `[[judge]]` table. A template and its `_file` twin are kept as written, both or neither.
struct JudgeDefinition {
    std::string name;
    CaseList cases;
    std::optional<std::string> prompt;
    std::optional<std::string> prompt_file;
    std::optional<std::string> system_prompt;
    std::optional<std::string> system_prompt_file;
    std::optional<std::string> retry_prompt;
    std::optional<std::string> retry_prompt_file;
    JudgeSettings settings;
    std::optional<double> min_score;
    std::vector<CriterionDefinition> criterion;
    bool operator==(const JudgeDefinition&) const = default;
};

/// A whole checks file, every list in file order.
struct ChecksFile {
    std::vector<CheckDefinition> check;
    std::vector<JudgeDefinition> judge;
    std::optional<JudgeDefaults> judge_defaults;
    bool operator==(const ChecksFile&) const = default;
};

}  // namespace plumewise::agents::evals::checks
