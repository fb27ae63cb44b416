#include "plumewise/core/sources/content_cache_root.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors.hpp"

namespace plumewise::core::sources {
namespace {

using framework::EnvironmentSnapshot;
using framework::Platform;

TEST(ContentCacheRoot, VariableThenPlatformFolder) {
    struct Case {
        Platform platform;
        std::map<std::string, std::string> variables;
        const char* root;
    };
    const Case cases[] = {
        {Platform::Linux, {{"PLUMEWISE_CACHE_DIR", "relative/cache"}, {"HOME", "/home/u"}}, "relative/cache"},
        {Platform::Linux, {{"PLUMEWISE_CACHE_DIR", "  "}, {"HOME", "/home/u"}}, "/home/u/.cache/plumewise"},
        {Platform::Linux, {{"XDG_CACHE_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/plumewise"},
        {Platform::Linux, {{"XDG_CACHE_HOME", "not/absolute"}, {"HOME", "/home/u"}}, "/home/u/.cache/plumewise"},
        {Platform::MacOs, {{"HOME", "/Users/u"}}, "/Users/u/Library/Caches/plumewise"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_cache_root_dir(EnvironmentSnapshot{c.platform, c.variables}), std::filesystem::path(c.root))
            << c.root;
    }
}

TEST(ContentCacheRoot, NoPlatformFolderIsAConfigError) {
    try {
        content_cache_root_dir(EnvironmentSnapshot{Platform::Linux, {}});
        ADD_FAILURE() << "no failure";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        EXPECT_STREQ(error.what(),
                     "Configuration error: could not determine the platform cache directory on this platform; set "
                     "PLUMEWISE_CACHE_DIR to override");
    }
}

}  // namespace
}  // namespace plumewise::core::sources
