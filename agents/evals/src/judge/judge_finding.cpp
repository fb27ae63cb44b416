/*
 * Renders a judge finding as text, severity first, such as "warning: judge 'tone': message",
 * leaving out the judge part when none is named.
 */
#include "plumewise/agents/evals/judge/judge_finding.hpp"

namespace plumewise::agents::evals::judge {

std::string fmt_finding(const JudgeFinding& finding) {
    const std::string severity = finding.severity == JudgeFinding::Severity::Error ? "error" : "warning";
    if (!finding.judge) return severity + ": " + finding.message;
    return severity + ": judge '" + *finding.judge + "': " + finding.message;
}

}  // namespace plumewise::agents::evals::judge
