#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/agents/evals/errors/eval_error.hpp"

namespace plumewise::agents::evals::scorecard {

struct CheckRate {
    std::vector<std::string> checks;
    double min_rate = 0;
    bool operator==(const CheckRate&) const = default;
};

struct ToolCallsP95 {
    std::size_t max = 0;
    bool operator==(const ToolCallsP95&) const = default;
};

struct JudgeScore {
    std::vector<std::string> judges;
    std::optional<std::string> criterion;  ///< none means "overall"
    double min_score = 0;
    bool operator==(const JudgeScore&) const = default;
};

using MetricKind = std::variant<CheckRate, ToolCallsP95, JudgeScore>;

struct MetricSpec {
    std::string name;
    std::vector<std::string> cases;  ///< empty selects every case
    MetricKind kind;
    bool operator==(const MetricSpec&) const = default;
};

struct MetricsFile {
    std::vector<MetricSpec> metric;
    std::vector<std::filesystem::path> suites;  ///< as written
    bool operator==(const MetricsFile&) const = default;
};

/// Reads, parses and checks the metrics file at `path`; any key the format does not define fails
/// the load, as does a file without metrics. Throws errors::EvalError ScorecardConfig.
MetricsFile load_metrics_file(const std::filesystem::path& path);

/// The files of the declared suites in the order met: each suite's checks.toml and prompts.csv,
/// then its judges' prompt files. Suites resolve against the metrics file's folder. Throws
/// errors::EvalError ScorecardConfig.
std::vector<std::filesystem::path> benchmark_files(const std::filesystem::path& metrics_path,
                                                   const MetricsFile& metrics);

}  // namespace plumewise::agents::evals::scorecard
