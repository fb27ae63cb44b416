#include "commands/eval/eval_call.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::eval {
namespace {

namespace settings = agents::evals::settings;

template <class Failure>
json_boundary::CliError converted(const Failure& failure) {
    try {
        eval_call([&]() -> int { throw failure; });
    } catch (const json_boundary::CliError& error) {
        return error;
    }
    return json_boundary::CliError::validation("not converted");
}

TEST(EvalCall, ThePreFlightsRefusalsBecomeConfigurationErrorsWithTheirText) {
    const json_boundary::CliError unobservable = converted(
        settings::EvalConfigError(settings::EvalConfigError::Kind::ChecksUnobservable, "EVAL_CHECKS_UNOBSERVABLE: x"));
    EXPECT_EQ(unobservable.kind(), json_boundary::CliError::Kind::Config);
    EXPECT_EQ(unobservable.exit_status(), 2);
    EXPECT_STREQ(unobservable.what(), "Configuration error: EVAL_CHECKS_UNOBSERVABLE: x");
    EXPECT_STREQ(converted(settings::RuntimeSelectionError(settings::RuntimeSelectionError::Kind::NoSelection,
                                                           "RUNTIME_NO_SELECTION: y"))
                     .what(),
                 "Configuration error: RUNTIME_NO_SELECTION: y");
    // The core's own errors reach the run's end as they are.
    EXPECT_THROW(eval_call([]() -> int { throw core::ServiceError::config("EVAL_CONFIG_MISSING: z"); }),
                 core::ServiceError);
}

}  // namespace
}  // namespace plumewise::cli::eval
