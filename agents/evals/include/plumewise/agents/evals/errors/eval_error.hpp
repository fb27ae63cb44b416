#pragma once

#include <stdexcept>
#include <string>

namespace plumewise::agents::evals::errors {

/// The evaluation engine's failures that have no error of their own; `what()` is the display
/// text. Suite runs and scorecards end the command with it; trace, template and view failures
/// are met inside the engine, where a line is passed over or a judgment records the text.
class EvalError : public std::runtime_error {
public:
    enum class Kind {
        TraceDecode,      ///< a trace line that is not a record: what was wrong
        TraceEncode,      ///< a record JSON cannot hold (text that is not UTF-8)
        Template,         ///< a judge template that does not parse, or a variable it cannot render
        ViewValue,        ///< a value of a trial's view that cannot be computed: the reason
        SuiteRun,         ///< the end of an eval run or a re-scoring: the command's message
        Scorecard,        ///< the end of the scorecard command: its message, beginning with its code
        ScorecardConfig,  ///< "EVAL_SCORECARD_CONFIG: <detail>", the scorecard's configuration refused
    };

    static EvalError trace_decode(const std::string& reason);
    static EvalError trace_encode(const std::string& reason);
    static EvalError template_problem(const std::string& problem);
    static EvalError view_value(const std::string& reason);
    static EvalError suite_run(const std::string& message);
    static EvalError scorecard(const std::string& message);
    static EvalError scorecard_config(const std::string& detail);

    Kind kind() const noexcept { return kind_; }

private:
    EvalError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::agents::evals::errors
