/*
 * Checks the two ways of turning a path into text: path_to_utf8 throws SerializeError on bytes
 * that are not UTF-8, while display_path_text replaces them and swaps the separator.
 */
#include "plumewise/foundation/text/path_text.hpp"

#include "plumewise/foundation/text/utf8.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace plumewise::foundation::text {
namespace {

TEST(PathToUtf8, RefusesPathsThatAreNotUtf8) {
    EXPECT_EQ(path_to_utf8("a/é"), "a/é");
    EXPECT_THROW(path_to_utf8("a/\xff"), SerializeError);
    EXPECT_TRUE(foundation::text::equals_ascii_lower("LaTeSt", "latest"));
    // The trailing blank counts, as nothing is trimmed before comparing.
    EXPECT_FALSE(foundation::text::equals_ascii_lower("latest ", "latest"));
}

TEST(DisplayPath, UsesTheGivenSeparatorAndReplacesBadBytes) {
    // Each row holds the path with "/", the separator to show and the expected text; the byte FF
    // becomes EF BF BD, which is U+FFFD.
    const std::tuple<std::string, char, std::string> cases[] = {
        {"demo/SKILL.md", '/', "demo/SKILL.md"},
        {"demo/SKILL.md", '\\', "demo\\SKILL.md"},
        {"team/demo/SKILL.md", '\\', "team\\demo\\SKILL.md"},
        {"SKILL.md", '\\', "SKILL.md"},
        {"bad\xff/SKILL.md", '/', "bad\xEF\xBF\xBD/SKILL.md"},
    };
    for (const auto& [generic, separator, shown] : cases) {
        EXPECT_EQ(display_path_text(generic, separator), shown) << generic << " with " << separator;
    }
    EXPECT_EQ(display_path(std::filesystem::path("demo") / "SKILL.md"), "demo/SKILL.md");
}

}  // namespace
}  // namespace plumewise::foundation::text
