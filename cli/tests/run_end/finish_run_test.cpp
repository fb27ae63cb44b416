/*
 * Checks the last step of a run, where an error, the captured output and the mode flags become an
 * exit status and at most one output line and one error line. The first tests fix the parts,
 * namely the status for each kind of error and the JSON documents that describe a failure. The
 * table at the end puts them together through decide_run_ending, which returns its decision as a
 * value, so the cases need no captured streams.
 */
#include "plumewise/cli/run_end/finish_run.hpp"

#include <gtest/gtest.h>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::cli::run_end {
namespace {

// Stores any copyable value as an exception, not only types derived from std::exception, which is
// what lets a test pass a plain int.
template <typename E>
std::exception_ptr failure(E error) {
    return std::make_exception_ptr(std::move(error));
}

const RunModeFlags kPlain{};
const RunModeFlags kJson{.json_mode = true};
// Lifecycle runs are tested with JSON mode on as well, so the differences from kJson in the table
// come from the lifecycle flag alone.
const RunModeFlags kLifecycle{.json_mode = true, .lifecycle_command = true};

TEST(ExitStatusFor, MapsCliErrorsByKindCoreServiceErrorsToTwoAndEverythingElseToOne) {
    EXPECT_EQ(exit_status_for(nullptr), 0);
    EXPECT_EQ(exit_status_for(failure(json_boundary::CliError::config("x"))), 2);
    EXPECT_EQ(exit_status_for(failure(json_boundary::CliError::validation("x"))), 1);
    // Whatever its kind: a refused request from the core is as much the service's as a broken file.
    EXPECT_EQ(exit_status_for(failure(core::ServiceError::custom("plain"))), 2);
    // The same word gives another status by type: a validation CliError ends with 1, a validation
    // ServiceError with 2.
    EXPECT_EQ(exit_status_for(failure(core::ServiceError::validation("rule"))), 2);
    EXPECT_EQ(exit_status_for(failure(core::ServiceError::skill_not_found("pdf"))), 2);
    EXPECT_EQ(exit_status_for(failure(framework::command::UsageError("bad"))), 1);
    EXPECT_EQ(exit_status_for(failure(std::runtime_error("library"))), 1);
    // An int has no what() to read, so the mapping must also cope with exceptions outside the
    // standard hierarchy.
    EXPECT_EQ(exit_status_for(failure(42)), 1);
}

TEST(FailureDocuments, AreCompactWithKeysInOrder) {
    EXPECT_EQ(command_failure_json("it \"broke\""), R"({"error":{"message":"it \"broke\""},"success":false})");
    // Keys are compared as exact text in alphabetical order, so a renamed or added key breaks
    // this. Two false flags give scope "project" and dry_run false, two true flags "global" and
    // true.
    EXPECT_EQ(lifecycle_failure_json("no", false, false),
              R"({"changes":[],"diagnostics":["no"],"dry_run":false,"outcome":"failed","retained":[],)"
              R"("scope":"project","targets":[]})");
    EXPECT_EQ(lifecycle_failure_json("no", true, true),
              R"({"changes":[],"diagnostics":["no"],"dry_run":true,"outcome":"failed","retained":[],)"
              R"("scope":"global","targets":[]})");
}

TEST(FailureDocuments, SurviveTextThatIsNotUtf8) {
    // The invalid byte becomes U+FFFD, the bytes EF BF BD, instead of making the failure report
    // fail itself. The space after \xff also ends the hex escape, which would otherwise take in
    // the "b" of "byte".
    EXPECT_EQ(command_failure_json("bad \xff byte"), "{\"error\":{\"message\":\"bad \xEF\xBF\xBD byte\"},\"success\":false}");
}

TEST(DecideRunEnding, CoversSuccessFailureJsonModeAndUsageErrors) {
    const auto config_error = failure(json_boundary::CliError::config("broken"));
    const auto usage_error = failure(framework::command::UsageError("validation failed"));
    const auto self_error = failure(framework::self_install::SelfInstallError::nothing_to_roll_back("/b/plumewise.prev").to_cli_error());
    const std::string command_doc = R"({"error":{"message":"Configuration error: broken"},"success":false})";
    core::ServiceError with_context = core::ServiceError::validation("rule");
    // The context lands between the kind's prefix and the message, as service_text spells out. It
    // has to be added before failure() takes its copy.
    with_context.add_context("Failed to load skills.lock: ");
    const auto service_error = failure(with_context);
    const std::string service_text = "Validation error: Failed to load skills.lock: rule";
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string captured;
        RunModeFlags flags;
        RunEnding expected;
    };
    // On a JSON failure the captured text is kept only when it is one single document:
    // "\n{\"ok\":false}\n" loses its final line break but keeps the leading one, while "{}\n{}\n"
    // or a text line before "{}" is replaced by the failure document. Lifecycle failures put the
    // message in the document and leave the error line empty. A usage error is silent in plain
    // mode, yet JSON mode still needs a document for it.
    const Case cases[] = {
        {"plain success", nullptr, "", kPlain, {}},
        {"json success with nothing printed", nullptr, " \n\t", kJson, {}},
        {"json success passes human text on", nullptr, "[OK] done\n\n", kJson, {"[OK] done", std::nullopt, 0}},
        {"json success passes a document on", nullptr, "{\"a\":1}\n", kJson, {"{\"a\":1}", std::nullopt, 0}},
        {"plain failure", config_error, "", kPlain, {std::nullopt, "Error: Configuration error: broken", 2}},
        {"plain self-install failure", self_error, "", kPlain,
         {std::nullopt, "Error: SI010: nothing to roll back to: /b/plumewise.prev does not exist", 1}},
        {"plain core failure", service_error, "", kPlain, {std::nullopt, "Error: " + service_text, 2}},
        {"json core failure", service_error, "", kJson,
         {R"({"error":{"message":"Validation error: Failed to load skills.lock: rule"},"success":false})",
          "Error: " + service_text, 2}},
        {"lifecycle core failure", service_error, "", kLifecycle,
         {lifecycle_failure_json(service_text, false, false), std::nullopt, 2}},
        {"plain usage error is not printed again", usage_error, "", kPlain, {std::nullopt, std::nullopt, 1}},
        {"json usage error gets a document", usage_error, "", kJson,
         {R"({"error":{"message":"validation failed"},"success":false})", "Error: validation failed", 1}},
        {"json failure keeps its own document", config_error, "\n{\"ok\":false}\n", kJson,
         {"\n{\"ok\":false}", "Error: Configuration error: broken", 2}},
        {"json failure after two documents", config_error, "{}\n{}\n", kJson,
         {command_doc, "Error: Configuration error: broken", 2}},
        {"json failure after a text line", config_error, "[OK] half\n{}\n", kJson,
         {command_doc, "Error: Configuration error: broken", 2}},
        {"lifecycle failure keeps its document silently", config_error, "{\"outcome\":\"failed\"}\n", kLifecycle,
         {"{\"outcome\":\"failed\"}", std::nullopt, 2}},
        {"lifecycle failure without a document", config_error, "", kLifecycle,
         {lifecycle_failure_json("Configuration error: broken", false, false), std::nullopt, 2}},
        {"lifecycle failure in global dry run", config_error, "",
         RunModeFlags{.json_mode = true, .lifecycle_command = true, .global_scope = true, .dry_run = true},
         {lifecycle_failure_json("Configuration error: broken", true, true), std::nullopt, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunEnding ending = decide_run_ending(c.error, c.captured, c.flags);
        // The lines are optionals, so "print nothing" (nullopt) and "print an empty line" count as
        // different endings.
        EXPECT_EQ(ending.output_line, c.expected.output_line);
        EXPECT_EQ(ending.error_line, c.expected.error_line);
        EXPECT_EQ(ending.status, c.expected.status);
    }
}

}  // namespace
}  // namespace plumewise::cli::run_end
