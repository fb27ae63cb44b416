/*
 * Turns the result of a suite run into output, either JSON summaries or a text block for each
 * runtime. The text path builds each block from that runtime's summary, with isolation_line and
 * verdict supplying the worded parts, while the ci mode and threshold come from the run as a
 * whole. Nothing here raises an error for a failed suite; that is left to the caller.
 */
#include "commands/eval/run_output.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::eval {

namespace {

namespace artifacts = agents::evals::artifacts;

std::string_view scope_word(artifacts::IsolationLevel level) {
    switch (level) {
        case artifacts::IsolationLevel::Isolated: return "isolated";
        case artifacts::IsolationLevel::Inherited: return "inherited";
        case artifacts::IsolationLevel::Unsupported: return "unsupported";
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so a
    // compiler can still warn when a new level is left out.
    return "unsupported";
}

// With ci the pass rate decides, otherwise a single failed case is enough to fail. Three of four
// passed against a threshold of 0.75 gives PASSED with ci, but "FAILED (1 case(s) failed)" without
// it.
std::string verdict(const artifacts::SummaryResult& summary, bool ci, double threshold) {
    if (ci) {
        // An empty suite counts as rate 0.0 instead of dividing zero by zero, so under ci it
        // passes only if the threshold is 0 or lower.
        const double rate = summary.total_cases == 0 ? 0.0
                                                     : static_cast<double>(summary.passed) /
                                                           static_cast<double>(summary.total_cases);
        // The comparison uses the unrounded rate and only the text is rounded: 2 of 3 against 0.67
        // fails and reads "67% < 67%".
        return threshold <= rate ? fmt::format("PASSED (suite pass rate {:.0f}% \u2265 {:.0f}% threshold)", 100 * rate,
                                               100 * threshold)
                                 : fmt::format("FAILED (suite pass rate {:.0f}% < {:.0f}% threshold)", 100 * rate,
                                               100 * threshold);
    }
    return summary.failed != 0 ? fmt::format("FAILED ({} case(s) failed)", summary.failed) : "PASSED";
}

}  // namespace

std::string isolation_line(const std::optional<artifacts::IsolationReport>& report) {
    // A missing report and isolation that was not requested are separate cases; the fields below
    // are read only once both are ruled out.
    if (!report) return "isolation: unknown (no report from runner)";
    if (!report->requested) return "isolation: off (--no-isolation) \u2014 scores reflect this machine's ambient skills";
    std::string line = "isolation: project scope " + std::string(scope_word(report->project_scope)) + ", user scope " +
                       std::string(scope_word(report->user_scope));
    if (report->mechanism) line += " (via " + *report->mechanism + ")";
    if (report->degrade_reason) line += " \u2014 degraded: " + *report->degrade_reason;
    return line;
}

void print_run_json(const agents::evals::run::SuiteRunResult& result) {
    if (result.runtimes.size() == 1) {
        output::print_line(artifacts::summary_to_json(result.runtimes.front().summary));
        return;
    }
    nlohmann::ordered_json summaries = nlohmann::ordered_json::array();
    for (const auto& each : result.runtimes) {
        // The summary arrives as text and is parsed again so that it nests as an object, not as a
        // quoted string; ordered_json keeps its key order. With no runtimes the array stays empty
        // and prints as [].
        summaries.push_back(nlohmann::ordered_json::parse(artifacts::summary_to_json(each.summary)));
    }
    output::print_line(summaries.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void print_run_text(const agents::evals::run::SuiteRunResult& result) {
    for (const auto& each : result.runtimes) {
        const artifacts::SummaryResult& summary = each.summary;
        output::print_line(fmt::format("\nEval run complete for agent '{}': {}/{} passed", summary.agent, summary.passed,
                                       summary.total_cases));
        output::print_line("  run_dir: " + summary.run_dir.string());
        output::print_line("  " + isolation_line(summary.isolation));
        if (summary.isolation && !summary.isolation->ambient_skills.empty()) {
            output::print_line("  ambient skills visible to agent: " +
                               foundation::text::join(summary.isolation->ambient_skills, ", "));
        }
        output::print_line("\n  result: " + verdict(summary, result.ci, result.threshold));
    }
}

}  // namespace plumewise::cli::eval
