/*
 * Pins the exact texts of the error types, along with the kind and cause that callers can still
 * query after an error is wrapped, given context or changed to another kind. Errors nest: a
 * ServiceError can hold an ExecutionError or an IoError, and a SearchError can hold a
 * ServiceError. The helpers config_as and context_as run a callable, reword the errors of one kind
 * and let the rest through. The remaining tests cover the not-found message and the debug text of
 * durations and strings.
 */
#include "plumewise/core/errors/errors.hpp"

#include <gtest/gtest.h>

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core {
namespace {

using namespace std::chrono_literals;

TEST(ServiceError, DisplaysEachKindWithItsPrefix) {
    struct Case {
        ServiceError error;
        ServiceError::Kind kind;
        std::string text;
    };
    // Custom, Source and Repository add no prefix of their own, so a label such as "Network error:
    // " has to be part of the text passed in.
    const Case cases[] = {
        {ServiceError::storage("disk"), ServiceError::Kind::Storage, "Storage error: disk"},
        {ServiceError::validation("bad"), ServiceError::Kind::Validation, "Validation error: bad"},
        {ServiceError::event("lost"), ServiceError::Kind::Event, "Event error: lost"},
        {ServiceError::config("none"), ServiceError::Kind::Config, "Configuration error: none"},
        {ServiceError::skill_not_found("pdf"), ServiceError::Kind::SkillNotFound, "Skill not found: pdf"},
        {ServiceError::invalid_operation("no"), ServiceError::Kind::InvalidOperation, "Invalid operation: no"},
        {ServiceError::already_indexed("pdf"), ServiceError::Kind::AlreadyIndexed, "Skill already indexed: pdf"},
        {ServiceError::custom("exactly this\n"), ServiceError::Kind::Custom, "exactly this\n"},
        {ServiceError::source("Network error: x"), ServiceError::Kind::Source, "Network error: x"},
        {ServiceError::repository("Client error: x"), ServiceError::Kind::Repository, "Client error: x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        // None of these kinds carries a cause, so both accessors must return null.
        EXPECT_EQ(c.error.execution_error(), nullptr);
        EXPECT_EQ(c.error.io_error(), nullptr);
    }
}

TEST(ServiceError, ExecutionNestsTheExecutionErrorAsItsSource) {
    ServiceError error = ServiceError::execution(ExecutionError::timeout(30s));
    // EXPECT_STREQ compares the characters. EXPECT_EQ on two C strings would compare their
    // addresses, and serves here only where one side is a std::string.
    EXPECT_STREQ(error.what(), "Execution error: Execution timeout after 30s");
    ASSERT_NE(error.execution_error(), nullptr);
    // The nested error keeps its kind and its duration, so a caller need not parse the text to
    // learn of the timeout.
    EXPECT_EQ(error.execution_error()->kind(), ExecutionError::Kind::Timeout);
    EXPECT_EQ(error.execution_error()->timeout_after(), 30s);
}

TEST(ServiceError, IoKindsKeepTheOperatingSystemError) {
    std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    ServiceError service = ServiceError::io(IoError(missing));
    // An IoError made from a code alone shows the system's message. The expected text is built
    // from message() because that wording differs between platforms.
    EXPECT_EQ(service.what(), "IO error: " + missing.message());
    ASSERT_NE(service.io_error(), nullptr);
    EXPECT_EQ(service.io_error()->code(), missing);

    // Text given to IoError takes the place of the system's message, while code() still returns
    // the original error code.
    ExecutionError execution = ExecutionError::io(IoError(missing, "pipe closed"));
    EXPECT_STREQ(execution.what(), "IO error: pipe closed");
    ASSERT_NE(execution.source(), nullptr);
    EXPECT_EQ(execution.source()->code(), missing);
}

TEST(ServiceError, ContextGoesBeforeTheDetailAndKeepsKindAndCause) {
    std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    ServiceError io = ServiceError::io(IoError(missing, "gone"));
    // The context goes between the kind's prefix and the detail: "IO error: " + "Failed to read a:
    // " + "gone".
    io.add_context("Failed to read a: ");
    EXPECT_STREQ(io.what(), "IO error: Failed to read a: gone");
    EXPECT_EQ(io.kind(), ServiceError::Kind::Io);
    EXPECT_EQ(io.io_error()->code(), missing);

    ServiceError config = ServiceError::config("x");
    // Each call puts its words in front of the detail so far: "x" becomes "b: x", then "a: b: x".
    // The innermost context must therefore be added first.
    config.add_context("b: ").add_context("a: ");
    EXPECT_STREQ(config.what(), "Configuration error: a: b: x");
    EXPECT_EQ(config.detail(), "a: b: x");
}

TEST(ServiceError, ConfigAsChangesOnlyTheKindOfConfigurationErrors) {
    // Hands back whatever error leaves config_as. The Custom error at the end marks the case where
    // none did, so the checks below then fail on its kind or text.
    const auto thrown = [](const ServiceError& error) {
        try {
            config_as(ServiceError::Kind::Validation, [&] { throw error; });
        } catch (const ServiceError& caught) {
            return caught;
        }
        return ServiceError::custom("nothing thrown");
    };
    // The prefix follows the new kind, while the detail "Parse error: x" stays as it was.
    const ServiceError config = thrown(ServiceError::config("Parse error: x"));
    EXPECT_EQ(config.kind(), ServiceError::Kind::Validation);
    EXPECT_STREQ(config.what(), "Validation error: Parse error: x");
    EXPECT_STREQ(thrown(ServiceError::storage("disk")).what(), "Storage error: disk");
    // When nothing is thrown, the callable's result is returned unchanged.
    EXPECT_EQ(config_as(ServiceError::Kind::Custom, [] { return 7; }), 7);
}

TEST(ServiceError, ContextAsWordsOnlyTheErrorsOfOneKind) {
    using Kind = ServiceError::Kind;
    // `kind` and `text` describe the error expected to leave context_as, not the one thrown into
    // it.
    struct Case {
        ServiceError thrown;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        // The caller's words come before the label the failure carries.
        {ServiceError::source("Parse error: x"), Kind::Custom, "Failed to load: Parse error: x"},
        // Any other kind goes on untouched.
        {ServiceError::validation("x"), Kind::Validation, "Validation error: x"},
        {ServiceError::io(IoError(std::make_error_code(std::errc::io_error), "disk")), Kind::Io, "IO error: disk"},
    };
    for (const Case& c : cases) {
        try {
            context_as(Kind::Source, Kind::Custom, "Failed to load: ", [&] { throw c.thrown; });
            // Reached only if context_as swallows the error; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const ServiceError& caught) {
            EXPECT_EQ(caught.kind(), c.kind);
            EXPECT_EQ(caught.what(), c.text);
        }
    }
    EXPECT_EQ(context_as(Kind::Source, Kind::Custom, "unused: ", [] { return 7; }), 7);
}

TEST(ExecutionError, DisplaysEachKindWithItsPrefix) {
    const std::pair<ExecutionError, std::string> cases[] = {
        {ExecutionError::failed("x"), "Execution failed: x"},
        {ExecutionError::script_not_found("run.sh"), "Script not found: run.sh"},
        {ExecutionError::invalid_script("x"), "Invalid script content: x"},
        {ExecutionError::resource_exceeded("memory"), "Resource limit exceeded: memory"},
        {ExecutionError::security_violation("x"), "Security violation: x"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.what(), text);
        // source() is set for the Io kind, as checked above, and must be null for these.
        EXPECT_EQ(error.source(), nullptr);
    }
}

// 1500ms has one whole second and gives "1.5s", while 250ms has none and drops to milliseconds.
// Trailing zeros of the fraction are cut, so 2ms + 50us gives "2.05ms". A negative duration is
// shown as "0ns".
TEST(DebugDuration, UsesTheLargestUnitWithANonZeroWholePart) {
    const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
        {30s, "30s"},      {1500ms, "1.5s"},           {250ms, "250ms"},       {0ns, "0ns"}, {999ns, "999ns"},
        {1500ns, "1.5µs"}, {1s + 1ns, "1.000000001s"}, {2ms + 50us, "2.05ms"}, {-5s, "0ns"},
    };
    for (const auto& [duration, text] : cases) EXPECT_EQ(foundation::text::debug_duration(duration), text);
}

TEST(SearchError, ServiceKindShowsTheInnerErrorAlone) {
    // A wrapped ServiceError adds no second prefix, and stays reachable with its own kind.
    SearchError error = SearchError::service(ServiceError::skill_not_found("pdf"));
    EXPECT_STREQ(error.what(), "Skill not found: pdf");
    EXPECT_EQ(error.kind(), SearchError::Kind::Service);
    ASSERT_NE(error.service_error(), nullptr);
    EXPECT_EQ(error.service_error()->kind(), ServiceError::Kind::SkillNotFound);

    EXPECT_STREQ(SearchError::validation("limit").what(), "Validation error: limit");
    EXPECT_STREQ(SearchError::config("x").what(), "Configuration error: x");
    // Unlike ServiceError::repository, this kind does put a prefix before its text.
    EXPECT_STREQ(SearchError::repository("Search results are incomplete").what(),
                 "Repository error: Search results are incomplete");
    EXPECT_EQ(SearchError::validation("limit").service_error(), nullptr);
}

TEST(SkillNotFoundMessage, WritesBothHeadingsEvenWhenEmpty) {
    // Scripts or users comparing this output see the same layout in each case: an empty list
    // leaves its heading and the blank line between the sections in place.
    EXPECT_EQ(SkillNotFoundMessage{"pdf"}.to_string(), "Skill 'pdf' not found\n\nSearched locations:\n\nTry:\n");
}

TEST(SkillNotFoundMessage, ListsPathsWithLabelsAndSuggestions) {
    SkillNotFoundMessage message{"pdf",
                                 {{"/p/skills", "project"}, {"/home/u/.skills", "global"}},
                                 {"plumewise skill add pdf", "plumewise skill list"}};
    EXPECT_EQ(message.to_string(),
              "Skill 'pdf' not found\n\n"
              "Searched locations:\n"
              "  - /p/skills (project)\n"
              "  - /home/u/.skills (global)\n\n"
              "Try:\n"
              "  plumewise skill add pdf\n"
              "  plumewise skill list\n");
    // The debug text names the fields in order, quotes each string and writes each path with its
    // label as a pair in parentheses.
    EXPECT_EQ(
        debug_string(message),
        "SkillNotFoundMessage { skill_id: \"pdf\", searched_paths: [(\"/p/skills\", \"project\"), "
        "(\"/home/u/.skills\", \"global\")], suggestions: [\"plumewise skill add pdf\", \"plumewise skill list\"] }");
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(foundation::text::debug_quoted("a\"b\\c\nd\te\x01 é"), "\"a\\\"b\\\\c\\nd\\te\\u{1} é\"");
    EXPECT_EQ(foundation::text::debug_optional(std::nullopt), "None");
    EXPECT_EQ(foundation::text::debug_optional("x"), "Some(\"x\")");
}

}  // namespace
}  // namespace plumewise::core
