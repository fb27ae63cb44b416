#include "plumewise/core/lock/lock_error.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::lock {
namespace {

TEST(LockError, ShowsEachVariantWithItsPayload) {
    const std::pair<LockError, std::string> cases[] = {
        {LockError::not_found("/p/skills.lock"), "Lock file not found: /p/skills.lock"},
        {LockError::io(std::make_error_code(std::errc::permission_denied)), "IO error: Permission denied"},
        {LockError::parse("missing field `metadata`"), "Parse error: missing field `metadata`"},
        {LockError::serialize("path contains invalid UTF-8 characters"),
         "Serialize error: path contains invalid UTF-8 characters"},
        {LockError::held("/p/skills.lock"), "Lock file is held by another process: /p/skills.lock"},
        {LockError::global_config_unavailable("no folder"), "Global config directory unavailable: no folder"},
        {LockError::legacy_format("2.0"),
         "skills lock format 2.0 predates the Origin model (3.0); delete the lock file and re-run "
         "`plumewise project install`"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
    EXPECT_EQ(cases[1].first.kind(), LockError::Kind::Io);
    EXPECT_EQ(cases[1].first.io_error(), std::errc::permission_denied);
}

}  // namespace
}  // namespace plumewise::core::lock
