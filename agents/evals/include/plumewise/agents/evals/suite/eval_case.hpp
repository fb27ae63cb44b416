#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plumewise::agents::evals::suite {

/// One test case of an eval suite: a record of the suite's CSV file.
struct EvalCase {
    /// Non-empty, unique within the suite, and a plain folder name (it names the case's folder).
    std::string id;
    /// The task given to the agent.
    std::string prompt;
    /// In cell order, duplicates kept.
    std::vector<std::string> tags;
    /// The fixtures folder as written, always relative and inside the workspace.
    std::optional<std::filesystem::path> workspace_subdir;
    /// Every further header column the record reaches: its name to the trimmed cell.
    std::map<std::string, std::string> extra_columns;
    /// Whether the skill under test is expected to be used on this case.
    bool should_trigger = false;

    bool operator==(const EvalCase&) const = default;
};

}  // namespace plumewise::agents::evals::suite
