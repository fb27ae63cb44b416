/*
 * Checks that turning a path into text refuses bytes that are not UTF-8, and that a caseless ASCII
 * comparison does not ignore trailing spaces.
 */
#include "plumewise/core/model/path_text.hpp"

#include "plumewise/framework/text/utf8.hpp"

#include <gtest/gtest.h>

namespace plumewise::core {
namespace {

TEST(PathToUtf8, RefusesPathsThatAreNotUtf8) {
    EXPECT_EQ(path_to_utf8("a/é"), "a/é");
    EXPECT_THROW(path_to_utf8("a/\xff"), SerializeError);
    EXPECT_TRUE(framework::text::equals_ascii_lower("LaTeSt", "latest"));
    EXPECT_FALSE(framework::text::equals_ascii_lower("latest ", "latest"));
}

}  // namespace
}  // namespace plumewise::core
