/*
 * Checks how mcp_output_mode combines environment variables with context and command arguments,
 * and what text the MCP banner functions produce. The banner tests build McpBannerInfo values by
 * hand and examine the drawn box, the shortening of descriptions and the removal of hidden rows.
 */
#include "plumewise/framework/mcp/mcp_banner.hpp"

#include <gtest/gtest.h>

#include <map>

#include "plumewise/framework/mcp/mcp_output_mode.hpp"

namespace plumewise::framework::mcp {
namespace {

using Environment = std::map<std::string, std::string>;

// The map is captured by copy, so the returned function does not depend on the argument's
// lifetime. An unset variable gives nullopt and an empty one gives "", a difference the QUIET rows
// need.
EnvironmentLookup lookup(const Environment& environment) {
    return [environment](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

spec::ValidatedArgs args_of(std::initializer_list<std::pair<const char*, spec::ArgValue>> values) {
    spec::ValidatedArgs args;
    for (const auto& [name, value] : values) args.set(name, value);
    return args;
}

TEST(McpOutputMode, EnvironmentFirstThenTheContextThenTheCommand) {
    struct Case {
        Environment environment;
        spec::ValidatedArgs context;
        spec::ValidatedArgs command;
        McpOutputMode expected;
    };
    // Expected values read quiet first, then JSON. QUIET counts as soon as it is set, even to ""
    // or "0". OUTPUT_FORMAT is trimmed and compared without regard to case, but must be exactly
    // "json", so "jsonl" changes nothing.
    const Case cases[] = {
        {{}, {}, {}, {false, false}},
        {{{"QUIET", ""}}, {}, {}, {true, false}},
        {{{"QUIET", "0"}}, {}, {}, {true, false}},
        {{{"OUTPUT_FORMAT", " JSON "}}, {}, {}, {false, true}},
        {{{"OUTPUT_FORMAT", "jsonl"}}, {}, {}, {false, false}},
        {{{"OUTPUT_FORMAT", "yaml"}}, {}, {}, {false, false}},
        {{}, args_of({{"quiet", spec::ArgValue::boolean(true)}}), {}, {true, false}},
        {{}, {}, args_of({{"quiet", spec::ArgValue::boolean(true)}, {"json", spec::ArgValue::boolean(true)}}), {true, true}},
        {{}, args_of({{"format", spec::ArgValue::string("json")}}), {}, {false, true}},
        {{}, args_of({{"output", spec::ArgValue::string("json")}}), {}, {false, true}},
        // The command's own output and format texts are not consulted.
        {{}, {}, args_of({{"output", spec::ArgValue::string("json")}, {"format", spec::ArgValue::string("json")}}), {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(mcp_output_mode(c.context, c.command, lookup(c.environment)), c.expected);
}

McpBannerInfo stdio_info(std::vector<McpBannerRow> rows) { return McpBannerInfo{.rows = std::move(rows)}; }

TEST(McpBanner, DrawsTheBoxAtLeastFiftyEightWide) {
    // The rows are out of alphabetical order and stay so in the box. Descriptions line up two
    // spaces after the longest name: "a" is padded to the six characters of "b_tool" first.
    const McpBannerInfo info = stdio_info({{"b_tool", std::nullopt}, {"a", std::string("Does a")}});
    EXPECT_EQ(banner_box(info, false),
              "+- MCP server running -----------------------------------+\n"
              "\n"
              "  transport  stdio (stdin/stdout JSON-RPC)\n"
              "\n"
              "  Tools (2)\n"
              "    * b_tool\n"
              "    * a       Does a\n"
              "\n"
              "  (reading JSON-RPC on stdin - banner on stderr)\n"
              "+--------------------------------------------------------+");
    const std::string unicode = banner_box(stdio_info({}), true);
    EXPECT_TRUE(unicode.starts_with("\u250C\u2500 MCP server running \u2500")) << unicode;
    EXPECT_NE(unicode.find("  Tools (0)  \u2014 no tools registered\n"), std::string::npos) << unicode;
    EXPECT_TRUE(unicode.ends_with("\u2518"));
}

TEST(McpBanner, ALongUrlWidensTheBox) {
    const std::string url = "http://127.0.0.1:8080/" + std::string(40, 'p');
    McpBannerInfo info{.rows = {}, .url = url, .reachable_on_all_interfaces = true};
    const std::string box = banner_box(info, false);
    const std::string line = "URL        " + url + "  (reachable on all interfaces)";
    EXPECT_NE(box.find("  " + line + "\n"), std::string::npos) << box;
    // Works because the box does not end in a newline, so the text after the last one is the
    // bottom border.
    const std::string bottom = box.substr(box.rfind('\n') + 1);
    // The URL line has 104 characters, and the border is 4 longer, 108. Comparing bytes is enough
    // because the ASCII form is drawn.
    EXPECT_EQ(bottom.size(), line.size() + 4);
    EXPECT_NE(box.find("  Press Ctrl-C to stop.\n"), std::string::npos);
}

TEST(McpBanner, CutsLongDescriptionsAndDropsBlankOnesAndHiddenRows) {
    const std::string sixty(60, 'd');
    // Trimming comes before measuring: with its spaces and newline the text exceeds 60 characters,
    // without them it just fits.
    EXPECT_EQ(banner_description("  " + sixty + "\n"), sixty);
    // At 61 characters the text is cut to 59 plus the ellipsis, so the result is again 60 long.
    EXPECT_EQ(banner_description(sixty + "\u00E9"), std::string(59, 'd') + "\u2026");
    EXPECT_EQ(banner_description(std::string(59, 'd') + "\u00E9\u00E9"), std::string(59, 'd') + "\u2026")
        << "counted in characters, not bytes";
    // A blank description becomes nullopt, the same as a row that never had one.
    EXPECT_EQ(banner_description(" \t "), std::nullopt);

    const McpBannerInfo visible =
        remove_hidden_rows(stdio_info({{"keep", std::nullopt}, {"write", std::nullopt}}), {"write"});
    ASSERT_EQ(visible.rows.size(), 1u);
    EXPECT_EQ(visible.rows[0].name, "keep");
}

}  // namespace
}  // namespace plumewise::framework::mcp
