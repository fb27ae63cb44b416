#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"

namespace plumewise::agents::evals::judge {

using checks::CriterionKind;

/// One criterion of a resolved judge; `scale` is 2 for a bool criterion.
struct Criterion {
    std::string name;
    CriterionKind kind = CriterionKind::Scale;
    std::uint32_t scale = 5;
    std::string description;
    bool operator==(const Criterion&) const = default;
};

/// A judge with every setting decided: the templates read, defaults applied.
struct ResolvedJudge {
    std::string name;
    std::string prompt;
    std::optional<std::string> system_prompt;
    std::optional<std::string> retry_prompt;
    std::vector<Criterion> criteria;
    checks::CaseList cases;
    std::string model;
    std::optional<std::string> base_url;
    /// The name of the variable holding the API key, never the key.
    std::optional<std::string> api_key_env;
    double temperature = 0.0;
    std::optional<double> top_p;
    std::uint32_t max_tokens = 4096;
    std::optional<double> min_score;
    std::uint64_t max_var_bytes = 32768;
    std::uint32_t max_retries = 2;
    /// Seconds; 0 means no limit.
    std::uint64_t timeout = 120;
    bool operator==(const ResolvedJudge&) const = default;
};

}  // namespace plumewise::agents::evals::judge
