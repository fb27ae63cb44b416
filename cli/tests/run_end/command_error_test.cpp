/*
 * Checks how as_command_error turns failures of the engines and the core into the command line's
 * own error type. Each table pairs a stored exception with the kind and text expected of the
 * result, and converted() unwraps that result so the loops can inspect it. Failures of the
 * evaluation engines all become configuration errors, while the others take a kind that depends on
 * how they were made. The last test holds the opposite rule: errors outside these families come
 * back untouched.
 */
#include "plumewise/cli/run_end/command_error.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/origin_infer/add_origin.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::run_end {
namespace {

namespace evals = agents::evals;
namespace settings = evals::settings;
using json_boundary::CliError;

// Rethrowing is the way to look inside an exception_ptr, and the error is returned as a copy
// because the stored one may end with its pointer. The conversion must not give null, since
// rethrowing a null pointer is undefined.
CliError converted(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(as_command_error(failure));
    } catch (const CliError& error) {
        return error;
    } catch (...) {
    }
    // Non-fatal, because gtest's fatal FAIL() can't be used in a function that returns a value.
    // The error returned next is a filler that no table expects, so the caller's own checks fail
    // too and name the case.
    ADD_FAILURE() << "not converted";
    return CliError::invalid_depth("not converted");
}

TEST(CommandError, TheEvaluationEnginesFailuresBecomeConfigurationErrorsWithTheirText) {
    // The text is what follows the "Configuration error: " prefix and includes the engine's own
    // code: a judge task error made from "gone" is expected as "Configuration error:
    // EVAL_JUDGE_TASK: gone".
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(
             settings::EvalConfigError(settings::EvalConfigError::Kind::ChecksUnobservable, "EVAL_CHECKS_UNOBSERVABLE: x")),
         "EVAL_CHECKS_UNOBSERVABLE: x"},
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
    };
    for (const auto& [failure, text] : cases) {
        const CliError error = converted(failure);
        EXPECT_EQ(error.kind(), CliError::Kind::Config) << text;
        EXPECT_EQ(error.exit_status(), 2) << text;
        // Compares contents, not addresses, because the right-hand side is a std::string.
        EXPECT_EQ(error.what(), "Configuration error: " + text);
    }
}

TEST(CommandError, TheOptimisersAddsAndRequestsFailuresBecomeTheErrorsOfTheirKind) {
    using agents::skillopt::config::SkilloptError;
    using core::RequestError;
    using core::RequestError;
    struct Case {
        std::exception_ptr failure;
        CliError::Kind kind;
        // Only the beginning of the expected message. The IO cases stop at "IO error: " because
        // the rest comes from the system's error text, which differs between platforms.
        std::string text;
    };
    // The kind follows the factory and not just the exception type: RequestError appears here as
    // invalid source, config, validation, IO, semver and identifier, each with its own prefix. A
    // RequestRefusal carries no kind in its arguments and is expected as a validation error.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(SkilloptError::io(std::filesystem::filesystem_error(
             "copy", "afile", std::make_error_code(std::errc::not_a_directory)))),
         CliError::Kind::Io, "IO error: "},
        {std::make_exception_ptr(SkilloptError::run_dir_missing("runs/x")), CliError::Kind::Config, "Configuration error: "},
        {std::make_exception_ptr(RequestError::invalid_source("gone")), CliError::Kind::InvalidSource,
         "Invalid skill source: gone"},
        {std::make_exception_ptr(RequestError::config("no repo")), CliError::Kind::Config, "Configuration error: no repo"},
        {std::make_exception_ptr(RequestError::validation("bad flag")), CliError::Kind::Validation,
         "Validation error: bad flag"},
        {std::make_exception_ptr(RequestError::io(core::IoError(std::make_error_code(std::errc::no_space_on_device)))),
         CliError::Kind::Io, "IO error: "},
        {std::make_exception_ptr(core::project_apply::RequestRefusal("already declared")), CliError::Kind::Validation,
         "Validation error: already declared"},
        {std::make_exception_ptr(RequestError::config("exists")), CliError::Kind::Config, "Configuration error: exists"},
        {std::make_exception_ptr(RequestError::validation("no skills")), CliError::Kind::Validation,
         "Validation error: no skills"},
        {std::make_exception_ptr(RequestError::io(core::IoError(std::make_error_code(std::errc::permission_denied)))),
         CliError::Kind::Io, "IO error: "},
        {std::make_exception_ptr(RequestError::invalid_semver("1.x: no")), CliError::Kind::InvalidSemver,
         "Invalid semantic version: 1.x: no"},
        {std::make_exception_ptr(RequestError::invalid_identifier("Skill ID 'a b'")), CliError::Kind::InvalidIdentifier,
         "Invalid identifier: Skill ID 'a b'"},
    };
    for (const Case& c : cases) {
        const CliError error = converted(c.failure);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_TRUE(std::string(error.what()).starts_with(c.text)) << error.what();
    }
}

TEST(CommandError, AnyOtherErrorPassesAsItIs) {
    // The type decides, not the text: the first error's message starts with an EVAL_ code like
    // those converted above, yet as a ServiceError it must stay as it is. A CliError is already in
    // its final form.
    const std::vector<std::exception_ptr> others = {
        std::make_exception_ptr(core::ServiceError::config("EVAL_CONFIG_MISSING: z")),
        std::make_exception_ptr(CliError::validation("v")),
        std::make_exception_ptr(foundation::text::SerializeError(foundation::text::SerializeError::Kind::InvalidPathEncoding,
                                                                 "path contains invalid UTF-8 characters")),
    };
    // Two exception_ptrs are equal only when they refer to the same exception object, so an error
    // wrapped again or copied with the same text would fail here.
    for (const std::exception_ptr& other : others) EXPECT_EQ(as_command_error(other), other);
}

}  // namespace
}  // namespace plumewise::cli::run_end
