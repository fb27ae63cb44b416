/*
 * Fixes the text, kind and exit status that each CliError factory produces, since these are what a
 * user or a calling script sees. A table covers the errors made from a short message, and a second
 * test covers the skill-not-found error, which is built from structured data and keeps it readable
 * afterwards.
 */
#include "plumewise/cli/json_boundary/cli_error.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace plumewise::cli::json_boundary {
namespace {

using core::SearchError;
using core::ServiceError;

TEST(CliError, DisplayTextAndExitStatusOfEveryKind) {
    struct Case {
        // Each row stores a function instead of a finished error, so the error is created inside
        // the loop.
        std::function<CliError()> make;
        CliError::Kind kind;
        const char* text;
        int status;
    };
    // Status 2 belongs to configuration and IO failures, and the other rows end with 1. Two search
    // rows share the text "Configuration error: c" but differ in status: the one wrapping a
    // service error gives 2, the search error's own configuration kind gives 1. The status
    // therefore cannot be worked out from the text or from Kind::Search alone.
    const Case cases[] = {
        {[] { return CliError::config("bad"); }, CliError::Kind::Config, "Configuration error: bad", 2},
        {[] { return CliError::invalid_source("x"); }, CliError::Kind::InvalidSource, "Invalid skill source: x", 1},
        {[] { return CliError::io(core::IoError(std::make_error_code(std::errc::permission_denied), "denied")); },
         CliError::Kind::Io, "IO error: denied", 2},
        {[] { return CliError::search(SearchError::service(ServiceError::config("c"))); }, CliError::Kind::Search,
         "Configuration error: c", 2},
        {[] { return CliError::search(SearchError::config("c")); }, CliError::Kind::Search, "Configuration error: c", 1},
        {[] { return CliError::search(SearchError::validation("v")); }, CliError::Kind::Search,
         "Validation error: v", 1},
        {[] { return CliError::search(SearchError::repository("r")); }, CliError::Kind::Search,
         "Repository error: r", 1},
        {[] { return CliError::validation("v"); }, CliError::Kind::Validation, "Validation error: v", 1},
        {[] { return CliError::project_toml_validation("p"); }, CliError::Kind::ProjectTomlValidation,
         "skill-project.toml validation error: p", 1},
        {[] { return CliError::invalid_depth("d"); }, CliError::Kind::InvalidDepth, "Invalid depth value: d", 1},
        {[] { return CliError::invalid_semver("s"); }, CliError::Kind::InvalidSemver, "Invalid semantic version: s", 1},
        {[] { return CliError::invalid_identifier("i"); }, CliError::Kind::InvalidIdentifier,
         "Invalid identifier: i", 1},
        {[] { return CliError::missing_embedding_provider("analyze"); }, CliError::Kind::MissingEmbeddingProvider,
         "analyze requires an embedding provider. Run 'plumewise cli doctor' for setup guidance.", 1},
    };
    for (const Case& c : cases) {
        const CliError error = c.make();
        SCOPED_TRACE(error.what());
        EXPECT_EQ(error.kind(), c.kind);
        // what() returns a character pointer, so the comparison must look at the characters and
        // not at the addresses.
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.exit_status(), c.status);
    }
}

TEST(CliError, SkillNotFoundShowsTheMessageLayout) {
    // One searched path and one suggestion are enough to show both lists. Each entry is indented
    // by two spaces, and the message ends with a line break.
    const CliError error = CliError::skill_not_found(
        {.skill_id = "pdf", .searched_paths = {{"/p/skills", "project"}}, .suggestions = {"plumewise skill list"}});
    EXPECT_STREQ(error.what(),
                 "Skill 'pdf' not found\n\nSearched locations:\n  - /p/skills (project)\n\nTry:\n"
                 "  plumewise skill list\n");
    EXPECT_EQ(error.exit_status(), 1);
    // The accessor returns a pointer, and the fatal assertion stops the test before a null one is
    // dereferenced on the next line.
    ASSERT_NE(error.skill_not_found_message(), nullptr);
    EXPECT_EQ(error.skill_not_found_message()->skill_id, "pdf");
}

}  // namespace
}  // namespace plumewise::cli::json_boundary
