/*
 * Fixes the kind and wording of the errors that lock operations raise. The lock's own text is held
 * in detail(), and what() puts the configuration prefix in front of it. Other tests in the lock
 * suite compare against these same strings, so a change of wording reaches beyond this table.
 */
#include "plumewise/core/lock/lock_error.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::lock {
namespace {

TEST(LockError, ShowsEachFailureAsAConfigurationErrorWithItsPayload) {
    // The text after "IO error: " is the standard library's message for the error code, while the
    // other rows pass their payload in as a string or path.
    const std::pair<ServiceError, std::string> cases[] = {
        {lock_not_found("/p/skills.lock"), "Lock file not found: /p/skills.lock"},
        {model::file_io_error(std::make_error_code(std::errc::permission_denied)), "IO error: Permission denied"},
        {model::file_parse_error("missing field `metadata`"), "Parse error: missing field `metadata`"},
        {model::file_serialize_error("path contains invalid UTF-8 characters"),
         "Serialize error: path contains invalid UTF-8 characters"},
        {lock_held("/p/skills.lock"), "Lock file is held by another process: /p/skills.lock"},
        {global_config_unavailable("no folder"), "Global config directory unavailable: no folder"},
        {legacy_lock_format("2.0"),
         "skills lock format 2.0 predates the Origin model (3.0); delete the lock file and re-run "
         "`plumewise project install`"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        EXPECT_EQ(error.detail(), text);
        EXPECT_EQ(error.what(), "Configuration error: " + text);
    }
}

// A caller's context goes between the kind's prefix and the lock's text; kind and detail follow.
TEST(LockError, TakesTheCallersContextOnTheSameError) {
    try {
        // The lambda throws instead of returning an error, because with_context works on an
        // exception passing through it.
        with_context("Failed to load skills.lock: ", [] { throw model::file_parse_error("bad"); });
        // Without this line, a with_context that swallowed the exception would skip every check in
        // the handler and still pass.
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        EXPECT_EQ(error.detail(), "Failed to load skills.lock: Parse error: bad");
        EXPECT_STREQ(error.what(), "Configuration error: Failed to load skills.lock: Parse error: bad");
    }
}

}  // namespace
}  // namespace plumewise::core::lock
