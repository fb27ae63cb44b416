/*
 * Checks the product's own configuration and data folders, each being a base folder chosen from
 * the given environment with "plumewise" appended, or nothing when no base exists.
 */
#include "plumewise/foundation/platform/product_dirs.hpp"

#include <gtest/gtest.h>

namespace plumewise::foundation::platform {
namespace {

using foundation::platform::EnvironmentSnapshot;
using foundation::platform::Platform;

// On macOS an absolute XDG_CONFIG_HOME wins here, giving "/x/plumewise", whereas
// PlatformDirs::config_dir ignores it there. A relative one falls back to HOME, and an empty one
// without HOME gives no folder.
TEST(ProductConfigDir, ComesFromAnAbsoluteXdgFolderOrThePlatformFolder) {
    const struct {
        EnvironmentSnapshot environment;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {{Platform::Linux, {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/h"}}}, "/x/conf/plumewise"},
        {{Platform::Linux, {{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/h"}}}, "/h/.config/plumewise"},
        {{Platform::MacOs, {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}}, "/x/plumewise"},
        {{Platform::MacOs, {{"HOME", "/h"}}}, "/h/Library/Application Support/plumewise"},
        {{Platform::Linux, {{"XDG_CONFIG_HOME", ""}}}, std::nullopt},
    };
    for (const auto& [environment, expected] : cases) {
        // The failure label is merely the number of variables, so rows with equal counts are told
        // apart by the paths printed.
        EXPECT_EQ(product_config_dir(environment), expected) << environment.variables.size();
    }
}

// No base folder means no result: an empty environment must not yield a bare "plumewise".
TEST(ProductDataDir, IsThePlatformsLocalDataFolder) {
    const struct {
        EnvironmentSnapshot environment;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {{Platform::Linux, {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}}, "/x/data/plumewise"},
        {{Platform::Linux, {{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}}, "/h/.local/share/plumewise"},
        {{Platform::MacOs, {{"HOME", "/h"}}}, "/h/Library/Application Support/plumewise"},
        {{Platform::Linux, {}}, std::nullopt},
    };
    for (const auto& [environment, expected] : cases) {
        EXPECT_EQ(product_data_dir(environment), expected) << environment.variables.size();
    }
}

}  // namespace
}  // namespace plumewise::foundation::platform
