/*
 * Checks that render_template fills slots and names a missing one, that escape_template_text is
 * undone by rendering, and how to_pretty_json lays out JSON.
 */
#include "plumewise/agents/sdk/structured/template_text.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::structured {
namespace {

TEST(RenderTemplate, FillsSlotsAndKeepsEscapedAndUnclosedBraces) {
    // The repeated name shows that the first entry wins, the empty name serves a slot with nothing
    // in it, and the value of v looks like a slot to prove that inserted text is not rendered
    // again.
    const TemplateVariables variables = {{"name", "first"}, {"name", "second"}, {"", "empty"}, {"v", "{{name}}"}};
    const std::pair<std::string, std::string> cases[] = {
        {"\\{{b\\}}", "{{b}}"},
        {"hi {{ name }}!", "hi first!"},
        {"{{name", "{{name"},
        {"a {{}} b", "a empty b"},
        {"{{v}}", "{{name}}"},
        {"} { \\ }}", "} { \\ }}"},
    };
    for (const auto& [text, rendered] : cases) EXPECT_EQ(render_template(text, variables), rendered) << text;
}

TEST(RenderTemplate, AMissingSlotNamesItTrimmed) {
    try {
        render_template("about {{ topic }}", {});
        FAIL() << "rendered";
    } catch (const TemplateSlotMissing& error) {
        EXPECT_EQ(error.name(), "topic");
        EXPECT_STREQ(error.what(), "template slot missing: 'topic'");
    }
}

TEST(EscapeTemplateText, RendersBackToTheTextItself) {
    const std::string texts[] = {"{{x}}", "a {{{ b }}} c", "\\{{x\\}}", "{{ name }} {{", "}} {", "\\", ""};
    for (const std::string& text : texts) {
        // No variables are given, so a slot left unescaped would throw TemplateSlotMissing; the
        // text already holding backslashes must keep them.
        EXPECT_EQ(render_template(escape_template_text(text), {}), text) << text;
    }
}

TEST(ToPrettyJson, IndentsTwoBlanksWithSortedMembers) {
    EXPECT_EQ(to_pretty_json(nlohmann::json::object()), "{}");
    EXPECT_EQ(to_pretty_json(nlohmann::json::parse(R"({"b":[1],"a":null})")), "{\n  \"a\": null,\n  \"b\": [\n    1\n  ]\n}");
}

}  // namespace
}  // namespace plumewise::agents::sdk::structured
