#pragma once

#include <vector>

#include "plumewise/agents/evals/run/suite_run.hpp"

namespace plumewise::cli::eval {

/// One JSON object for one runtime, an array for several.
void print_run_json(const agents::evals::run::SuiteRunResult& result);
/// A result block per runtime: counts, run folder, isolation and the verdict.
void print_run_text(const agents::evals::run::SuiteRunResult& result);

/// "isolation: ..." as the result block shows a runtime's isolation report.
std::string isolation_line(const std::optional<agents::evals::artifacts::IsolationReport>& report);

}  // namespace plumewise::cli::eval
