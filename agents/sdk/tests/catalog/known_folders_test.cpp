/*
 * Checks how the home folder is chosen: an absolute HOME in the environment snapshot wins, while
 * an empty, relative or absent one gives way to the account database's entry for the current user.
 */
#include "plumewise/agents/sdk/catalog/known_folders.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "plumewise/foundation/platform/account_home.hpp"

namespace plumewise::agents::sdk::catalog {
namespace {

namespace fs = std::filesystem;
using foundation::platform::EnvironmentSnapshot;

TEST(KnownFoldersHome, IsAnAbsoluteHomeElseTheAccountDatabases) {
    // Read from the running system, as the entry differs between machines; the fallback cases
    // compare with it and not with a fixed path.
    const std::optional<fs::path> recorded = foundation::platform::account_home(::getuid());
    EXPECT_EQ(KnownFolders::home_of(EnvironmentSnapshot{.variables = {{"HOME", "/srv/ann"}}}), fs::path("/srv/ann"));
    for (const char* unusable : {"", "relative/home"}) {
        EXPECT_EQ(KnownFolders::home_of(EnvironmentSnapshot{.variables = {{"HOME", unusable}}}), recorded) << unusable;
    }
    EXPECT_EQ(KnownFolders::home_of(EnvironmentSnapshot{}), recorded);
    // The database is not asked by the pure reading of an environment.
    EXPECT_EQ(KnownFolders::from(EnvironmentSnapshot{}).home, std::nullopt);
}

}  // namespace
}  // namespace plumewise::agents::sdk::catalog
