/*
 * Checks which failures eval_call converts while running a callable: a path encoding error turns
 * into a configuration CliError, whereas EvalError and ServiceError pass through with their types
 * unchanged.
 */
#include "commands/eval/eval_call.hpp"

#include <gtest/gtest.h>

#include <exception>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::eval {
namespace {

// Rethrows the given failure inside eval_call and hands back the CliError that comes out. An
// exception of another type escapes and fails the test; if nothing is thrown, the "not converted"
// error returned at the end fails the text comparison.
json_boundary::CliError converted(const std::exception_ptr& failure) {
    try {
        eval_call([&]() -> int { std::rethrow_exception(failure); });
    } catch (const json_boundary::CliError& error) {
        return error;
    }
    return json_boundary::CliError::validation("not converted");
}

TEST(EvalCall, APathThatIsNotUtf8BecomesAConfigurationError) {
    const json_boundary::CliError error = converted(std::make_exception_ptr(foundation::text::SerializeError(
        foundation::text::SerializeError::Kind::InvalidPathEncoding, "path contains invalid UTF-8 characters")));
    EXPECT_EQ(error.kind(), json_boundary::CliError::Kind::Config);
    EXPECT_EQ(error.exit_status(), 2);
    // The original message is kept, with the configuration prefix put before it.
    EXPECT_STREQ(error.what(), "Configuration error: path contains invalid UTF-8 characters");
    // The engine's own errors and the core's reach the command's end as they are, to be converted there.
    EXPECT_THROW(eval_call([]() -> int { throw agents::evals::errors::EvalError::finished_run_missing("runs/x"); }),
                 agents::evals::errors::EvalError);
    EXPECT_THROW(eval_call([]() -> int { throw core::ServiceError::config("EVAL_CONFIG_MISSING: z"); }),
                 core::ServiceError);
}

}  // namespace
}  // namespace plumewise::cli::eval
