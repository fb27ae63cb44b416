/*
 * Feeds commit texts to format_version_text and checks both the version string it returns and the
 * warning it logs.
 */
#include "plumewise/framework/help/version_text.hpp"

#include <gtest/gtest.h>

#include "../app/log_capture.hpp"

namespace plumewise::framework::help {
namespace {

// A missing or blank commit is dropped silently; surrounding spaces are trimmed. The rows accept 7
// and 40 hex digits in either case, and refuse 5, 41 or a non-hex character with a warning. The
// last row shows quotes, backslashes and newlines escaped, which keeps the warning on one line.
TEST(VersionText, KeepsOnlyUsableCommits) {
    struct Case {
        std::optional<std::string> commit;
        const char* text;
        const char* warning;  ///< empty: none
    };
    const Case cases[] = {
        {std::nullopt, "demo 1.2.3", ""},
        {"", "demo 1.2.3", ""},
        {"   ", "demo 1.2.3", ""},
        {"  4a7f9c1  ", "demo 1.2.3 (4a7f9c1)", ""},
        {"ABCDEF0123456789abcdef0123456789ABCDEF01", "demo 1.2.3 (ABCDEF0123456789abcdef0123456789ABCDEF01)", ""},
        {"abc12", "demo 1.2.3",
         "hearthdeck::app|warning|ERR_VERSION_SHA_001: invalid git sha short \"abc12\" (len=5, hex=true); "
         "omitting from version output\n"},
        {"4a7f9cg", "demo 1.2.3",
         "hearthdeck::app|warning|ERR_VERSION_SHA_001: invalid git sha short \"4a7f9cg\" (len=7, hex=false); "
         "omitting from version output\n"},
        {"ABCDEF0123456789abcdef0123456789ABCDEF012", "demo 1.2.3",
         "hearthdeck::app|warning|ERR_VERSION_SHA_001: invalid git sha short "
         "\"ABCDEF0123456789abcdef0123456789ABCDEF012\" (len=41, hex=true); omitting from version output\n"},
        {"a\"b\\c\nd", "demo 1.2.3",
         "hearthdeck::app|warning|ERR_VERSION_SHA_001: invalid git sha short \"a\\\"b\\\\c\\nd\" (len=7, hex=false); "
         "omitting from version output\n"},
    };
    for (const Case& c : cases) {
        // Created anew for each row, and before the call, so that lines() is compared with that
        // row's warning alone.
        app::LogCapture log;
        EXPECT_EQ(format_version_text("demo", "1.2.3", c.commit), c.text) << c.commit.value_or("(none)");
        EXPECT_EQ(log.lines(), c.warning);
    }
}

}  // namespace
}  // namespace plumewise::framework::help
