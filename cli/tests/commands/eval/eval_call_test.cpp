#include "commands/eval/eval_call.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::eval {
namespace {

namespace evals = agents::evals;
namespace settings = evals::settings;

json_boundary::CliError converted(const std::exception_ptr& failure) {
    try {
        eval_call([&]() -> int { std::rethrow_exception(failure); });
    } catch (const json_boundary::CliError& error) {
        return error;
    }
    return json_boundary::CliError::validation("not converted");
}

TEST(EvalCall, TheEnginesFailuresBecomeConfigurationErrorsWithTheirText) {
    const json_boundary::CliError unobservable = converted(std::make_exception_ptr(
        settings::EvalConfigError(settings::EvalConfigError::Kind::ChecksUnobservable, "EVAL_CHECKS_UNOBSERVABLE: x")));
    EXPECT_EQ(unobservable.kind(), json_boundary::CliError::Kind::Config);
    EXPECT_EQ(unobservable.exit_status(), 2);
    EXPECT_STREQ(unobservable.what(), "Configuration error: EVAL_CHECKS_UNOBSERVABLE: x");
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(settings::RuntimeSelectionError(settings::RuntimeSelectionError::Kind::NoSelection,
                                                                 "RUNTIME_NO_SELECTION: y")),
         "RUNTIME_NO_SELECTION: y"},
        {std::make_exception_ptr(evals::judge::JudgeRunError::task("gone")), "EVAL_JUDGE_TASK: gone"},
        {std::make_exception_ptr(evals::judge::JudgmentsFileError(evals::judge::JudgmentsFileError::Kind::Corrupt,
                                                                  "c1/trial-1/judgments.json", "not a list")),
         "EVAL_JUDGMENTS_CORRUPT: c1/trial-1/judgments.json: not a list"},
        {std::make_exception_ptr(evals::errors::EvalError::finished_run_missing("runs/x")),
         "EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: runs/x"},
        {std::make_exception_ptr(evals::errors::EvalError::scorecard_unwritten("out/r.html", "No such file or directory")),
         "EVAL_SCORECARD_WRITE: cannot write 'out/r.html': No such file or directory"},
        {std::make_exception_ptr(foundation::text::SerializeError(foundation::text::SerializeError::Kind::InvalidPathEncoding,
                                                                  "path contains invalid UTF-8 characters")),
         "path contains invalid UTF-8 characters"},
    };
    for (const auto& [failure, text] : cases) {
        const json_boundary::CliError error = converted(failure);
        EXPECT_EQ(error.kind(), json_boundary::CliError::Kind::Config) << text;
        EXPECT_EQ(error.what(), "Configuration error: " + text);
    }
    // The core's own errors reach the run's end as they are.
    EXPECT_THROW(eval_call([]() -> int { throw core::ServiceError::config("EVAL_CONFIG_MISSING: z"); }),
                 core::ServiceError);
}

}  // namespace
}  // namespace plumewise::cli::eval
