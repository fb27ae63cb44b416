/*
 * Checks the helpers behind the status page: the uptime count, the HTML escaping and the dashboard
 * itself. The dashboard is rendered from made-up skills and then searched for fragments of markup,
 * so the tests depend on those fragments and not on the whole page.
 */
#include "plumewise/server/handlers/status_routes.hpp"

#include <gtest/gtest.h>

#include <plumewise/version.hpp>

#include <string>
#include <vector>

namespace plumewise::server::handlers {
namespace {

using namespace std::chrono;

// Ids and names run s0, s1, s2 and so on, so the expected list items can be written out by hand.
std::vector<core::model::SkillDefinition> skills(int count) {
    std::vector<core::model::SkillDefinition> list;
    for (int i = 0; i < count; ++i) {
        const std::string name = "s" + std::to_string(i);
        list.push_back(core::model::SkillDefinition{.id = core::model::validate_skill_id(name), .name = name, .description = "d", .origin = core::model::LocalOrigin{name}});
    }
    return list;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(UptimeSeconds, CountsWholeSecondsAndNeverGoesBelowZero) {
    // Fifty years of 365 days after the epoch, so that the time five seconds before the start is
    // still an ordinary one.
    const system_clock::time_point start = system_clock::time_point() + hours(24 * 365 * 50);
    EXPECT_EQ(uptime_seconds(start, start), 0u);
    // Part seconds are cut off, not rounded: 1999 ms is 1.
    EXPECT_EQ(uptime_seconds(start, start + milliseconds(1999)), 1u);
    EXPECT_EQ(uptime_seconds(start, start + hours(2)), 7200u);
    // The result is unsigned, so a negative difference must be held at 0 or it would wrap to a
    // huge number.
    EXPECT_EQ(uptime_seconds(start, start - seconds(5)), 0u) << "the clock went back";
}

TEST(DashboardHtmlEscape, WritesTheFiveMarkupCharactersAsEntities) {
    EXPECT_EQ(dashboard_html_escape(R"(Tom & "Jerry" <b>'x'</b>)"),
              "Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#x27;x&#x27;&lt;/b&gt;");
    // Characters outside ASCII pass through unchanged.
    EXPECT_EQ(dashboard_html_escape("plain é"), "plain é");
}

TEST(RenderDashboard, ShowsTheFirstTenSkillsAndHowManyMore) {
    struct Case {
        int skills;
        std::size_t items;
        std::string more;
    };
    // Ten is the limit: 10 skills fit without a further line, 11 list ten and announce 1 more, and
    // 25 announce 15.
    const Case cases[] = {{0, 0, ""}, {1, 1, ""}, {10, 10, ""}, {11, 10, "<p>... and 1 more skills</p>"},
                          {25, 10, "<p>... and 15 more skills</p>"}};
    for (const Case& c : cases) {
        const std::string page = render_dashboard(skills(c.skills), 42);
        // Only real entries have the strong tag, so the "No skills found" item is not counted
        // here.
        EXPECT_EQ(count_of(page, "<li><strong>"), c.items) << c.skills;
        EXPECT_EQ(count_of(page, "more skills"), c.more.empty() ? 0u : 1u) << c.skills;
        if (!c.more.empty()) EXPECT_NE(page.find("</ul>\n" + c.more), std::string::npos) << c.skills;
        EXPECT_EQ(count_of(page, "<li>No skills found</li>"), c.skills == 0 ? 1u : 0u) << c.skills;
        // The statistic shows the full number of skills, not the ten at most that are listed.
        EXPECT_NE(page.find("<div class=\"stat-number\">" + std::to_string(c.skills) + "</div>"), std::string::npos);
    }
    const std::string page = render_dashboard(skills(2), 42);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<li><strong>s0</strong> - d</li>\n<li><strong>s1</strong> - d</li>\n</ul>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"stat-number\">42</div>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"stat-number\">v" + std::string(kVersion) + "</div>"), std::string::npos);
}

}  // namespace
}  // namespace plumewise::server::handlers
