#pragma once

// The suite file of an optimisation run: a CSV file of cases read by its own small rules (not the
// eval suite reader), with the train and selection cases counted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::skillopt::config {

struct LoadedSuite {
    /// In file order.
    std::vector<evals::suite::EvalCase> cases;
    std::uint32_t train_count = 0;
    std::uint32_t selection_count = 0;
};

/// Reads the suite at `path`. Throws SkilloptError with its SKILLOPT_SUITE_ text on the first
/// problem; no partial suite.
LoadedSuite load_suite_csv(const std::filesystem::path& path);

/// The fields of one line: a double quote switches quoting on and off anywhere in a field, two of
/// them inside quotes stand for one, and an open quote runs to the line's end. Never empty.
std::vector<std::string> split_csv_line(std::string_view line);

/// The first field whose text, white space trimmed, is exactly `name`.
std::optional<std::size_t> find_column(std::span<const std::string> header, std::string_view name);

}  // namespace plumewise::agents::skillopt::config
