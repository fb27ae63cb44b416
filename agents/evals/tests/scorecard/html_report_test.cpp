/*
 * Pins down the HTML scorecard page, from small text helpers up to whole pages compared with
 * golden files. The page tests share report_card, which fills a card with awkward values, and pass
 * the result through masked_fonts before the golden comparison. Separate searches of the unmasked
 * page cover what must be absent, such as raw markup or withheld reasoning. A change to
 * report_card alters the input of both golden pages.
 */
#include "plumewise/agents/evals/scorecard/html_report.hpp"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/testing/golden.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "scorecard/report_fonts.hpp"

namespace plumewise::agents::evals::scorecard {
namespace {

namespace fs = std::filesystem;

TEST(HtmlReport, EscapesMarkupAndEncodesFileLinks) {
    EXPECT_EQ(html_escape(R"(c2<&>"')"), "c2&lt;&amp;&gt;&quot;&#39;");
    EXPECT_EQ(html_escape("plain é"), "plain é");
    // Backslashes become slashes and the drive letter gains a leading slash, which gives three
    // slashes after "file:".
    EXPECT_EQ(file_url(R"(C:\runs\a b)"), "file:///C:/runs/a%20b");
    // Encoding works on UTF-8 bytes: é is C3 A9 and becomes two escapes, while ~ _ - and . stay as
    // they are.
    EXPECT_EQ(file_url("/runs/é~x_y-z.1"), "file:///runs/%C3%A9~x_y-z.1");

    testing::ScratchDir dir;
    dir.write("runs/claude/x", "");
    // The path must exist and be relative to the current directory, because the link shows the
    // relative text but points to the absolute location.
    const fs::path relative = fs::relative(dir.path() / "runs/claude", fs::current_path());
    EXPECT_EQ(render_path_link(relative, true),
              "<a href=\"" + file_url(fs::absolute(relative).string()) + "\">" + relative.string() + "</a>");
    EXPECT_EQ(render_path_link(relative, false), relative.string());
    // Links are asked for, but the folder does not exist, so only escaped text comes back.
    EXPECT_EQ(render_path_link(dir.path() / "runs/<gone>", true), html_escape((dir.path() / "runs/<gone>").string()));
}

TEST(HtmlReport, TitlesAndStripsReasoning) {
    Scorecard card;
    // With no agent on the card, the title falls back to the number of targets; an agent replaces
    // that, and a model is appended after a middle dot.
    card.targets = {{"a", std::nullopt, 1}, {"b", std::nullopt, 1}};
    EXPECT_EQ(scorecard_title(card), "2 targets");
    card.agent = "claude";
    EXPECT_EQ(scorecard_title(card), "claude");
    card.model = "m1";
    EXPECT_EQ(scorecard_title(card), "claude \u00b7 m1");

    nlohmann::json value = nlohmann::json::parse(
        R"([{"reasoning": "r", "a": {"reasoning": 1, "b": [{"reasoning": null, "keep": "reasoning"}]}}])");
    // The key goes at any depth and whatever its value, here a string, a number and a null. The
    // string "reasoning" under "keep" stays, since only keys are matched.
    strip_reasoning(value);
    EXPECT_EQ(value, nlohmann::json::parse(R"([{"a": {"b": [{"keep": "reasoning"}]}}])"));
}

TEST(HtmlReport, CarriesTheFontsAndTheirLicence) {
    const std::span<const EmbeddedFile> files = embedded_font_files();
    ASSERT_EQ(files.size(), 4u);
    // The loop stops at three because the fourth embedded file is not held to the font signature.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view bytes = files[i].bytes;
        // Stops the test before the substr calls below could start past the end of a short file.
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(0, 4), "wOF2") << files[i].name;
        // The explicit length is needed: the literal starts with a zero byte, so a view built from
        // the bare pointer would be empty.
        EXPECT_EQ(bytes.substr(4, 4), std::string_view("\x00\x01\x00\x00", 4)) << files[i].name;
    }
    const std::string& notice = report_fonts().notice;
    EXPECT_TRUE(notice.starts_with("Copyright \u00a9 2017 IBM Corp. with Reserved Font Name \"Plex\"\r\n")) << notice;
    EXPECT_NE(notice.find("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\r\n"), std::string::npos);
    EXPECT_NE(notice.find("5) The Font Software, modified or unmodified, in part or in whole,"), std::string::npos);
    // Finds a line feed that follows anything but a carriage return, so one bare LF within the
    // notice fails the test.
    EXPECT_EQ(std::regex_search(notice, std::regex("[^\r]\n")), false);
}

TEST(HtmlReport, RefusesAnEmptyListAndACardItCannotEmbed) {
    try {
        (void)render_scorecard_html({}, false, false);
        // ADD_FAILURE records the failure without leaving the test, so the second half still runs.
        ADD_FAILURE();
    } catch (const errors::EvalError& error) {
        EXPECT_EQ(error.kind(), errors::EvalError::Kind::Scorecard);
        EXPECT_STREQ(error.what(), "EVAL_SCORECARD_NO_INPUT: no scorecard to render");
    }
    Scorecard card;
    // The byte 0xFF can't occur in UTF-8, so the card can't be written as JSON text and the error
    // is reported as a render failure.
    card.cases = {{.case_id = "c", .run_dir = std::string("runs/\xff")}};
    try {
        (void)render_scorecard_html(std::span(&card, 1), false, false);
        ADD_FAILURE();
    } catch (const errors::EvalError& error) {
        EXPECT_EQ(error.kind(), errors::EvalError::Kind::Scorecard);
        EXPECT_STREQ(error.what(), "EVAL_SCORECARD_RENDER: cannot embed scorecard: path contains invalid UTF-8 characters");
    }
}

// The page with its font payload masked, so a golden file stays readable.
// A plain scan: std::regex recurses once per character and overflows the stack on a font's text.
std::string masked_fonts(std::string page) {
    const std::string marker = "base64,";
    // The search resumes at the replacement text, which doesn't contain the marker, so the loop
    // moves forward and ends.
    for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at)) {
        at += marker.size();
        // The payload runs up to the closing parenthesis of the CSS url. Without one, the count is
        // huge and replace cuts to the end of the page.
        page.replace(at, page.find(')', at) - at, "<font>");
    }
    return page;
}

// Builds the card shared by the page tests. Only the time, the first metric's rate and its verdict
// vary; the verdict is taken as given and not worked out from the rate, so callers must pass a
// pair that makes sense.
Scorecard report_card(std::string generated_at, double rate, std::string verdict) {
    Scorecard card;
    card.generated_at = std::move(generated_at);
    card.targets = {{"claude", "m1", 1}};
    card.agent = "claude";
    card.model = "m1";
    card.skill = {"/work/skill", "0123abcd", true};
    card.benchmark = {"evals/m.toml", std::string(64, 'b')};
    card.runs = {{"runs/2026-03-01T09-05-00Z/claude", "2026-03-01T09:05:00Z", "claude", "m1"}};
    card.plumewise_version = "0.9.282";
    card.tarnex_evals_version = "0.9.282 (git 00000000)";
    card.judges = {{"quality", std::string(64, 'a'), {"judge-model", std::nullopt, "127.0.0.1:9", 0.2, std::nullopt, 4096}}};
    // Three shapes of metric: one with a rate, one with a tool call percentile, and one with no
    // measured value and a verdict outside the usual set.
    card.metrics = {{.name = "trigger", .rate = rate, .passed = 1, .observed = 2, .cases = 2, .threshold = ">= 50%",
                     .verdict = std::move(verdict)},
                    {.name = "tools", .p95_tool_calls = 5, .passed = 1, .observed = 2, .cases = 2, .threshold = "<= 4",
                     .verdict = "OVER CEILING"},
                    {.name = "odd", .observed = 1, .cases = 1, .threshold = "?", .verdict = "UNKNOWN"}};
    // Set by hand, not summed from the cases below, which hold 1 and 3 trials.
    card.totals = {.runs = 1, .cases = 2, .trials = 2, .scored_trials = 2, .not_observable_checks = 3};
    // Puts a two-byte é across byte 600: 599 x, then bytes 600 and 601, then "<". A cut at 600
    // bytes would split the letter, while a cut at 600 characters would keep it whole.
    const std::string long_reasoning = std::string(599, 'x') + "\u00e9<";
    // The first case has criterion values that are a number, a string and null, plus a judgment
    // that carries an error and no scores. The second has an id made of markup characters and
    // repeats one check with the same note over three trials.
    card.cases = {
        {.case_id = "c1",
         .run_dir = "runs/2026-03-01T09-05-00Z/claude",
         .status = "passed",
         .trials = 1,
         .scored_trials = 1,
         .checks = {{1, "skill_invoked", true, true, std::nullopt, std::nullopt}},
         .judgments = {{.trial_id = 1,
                        .judge = "quality",
                        .judge_hash = std::string(64, 'a'),
                        .overall = 0.75,
                        .criteria = {{"depth", 0.75, nlohmann::json(4), "<i>ok</i>"},
                                     {"length", 1.0, nlohmann::json("short"), std::string(600, 'y')},
                                     {"tone", 0.0, nlohmann::json(nullptr), long_reasoning}},
                        .judged_at = "2026-03-01T09:10:00Z"},
                       {.trial_id = 1, .judge = "other", .judge_hash = "h", .error = "transport: <down>",
                        .judged_at = "2026-03-01T09:11:00Z"}}},
        {.case_id = "c2<&>\"'",
         .run_dir = "runs/2026-03-01T09-05-00Z/claude",
         .status = "error",
         .trials = 3,
         .checks = {{1, "name", false, false, "no trace", std::nullopt},
                    {2, "name", false, false, "no trace", std::nullopt},
                    {3, "name", false, false, "no trace", std::nullopt}}},
    };
    return card;
}

TEST(HtmlReport, RendersOneCardAsItsGoldenPage) {
    const Scorecard card = report_card("2026-03-01T12:00:05Z", 0.5, "PASS");
    const std::string page = render_scorecard_html(std::span(&card, 1), false, false);
    // Masking means this comparison can't notice a changed font.
    testing::expect_golden(masked_fonts(page), "scorecard_report_one.html");
    // A single card has nothing to compare with, so the progress section is left out.
    EXPECT_EQ(page.find("<section><h2>Progress"), std::string::npos);
    EXPECT_EQ(page.find("c2<&>"), std::string::npos);

    // The second argument withholds reasoning. The text must vanish both from the embedded JSON,
    // where the key would appear, and from the visible page, where it would appear escaped.
    const std::string withheld = render_scorecard_html(std::span(&card, 1), true, false);
    EXPECT_EQ(withheld.find("\"reasoning\":"), std::string::npos);
    EXPECT_NE(withheld.find("<span class=\"mute-text\">withheld</span>"), std::string::npos);
    EXPECT_EQ(withheld.find("&lt;i&gt;ok"), std::string::npos);

    // A card with nothing but a time must still render, with a fallback sentence in the empty
    // sections and a dash for a missing number.
    Scorecard plain;
    plain.generated_at = "2026-03-01T12:00:05Z";
    const std::string empty = render_scorecard_html(std::span(&plain, 1), false, false);
    for (const char* text : {"Nothing excluded, nothing unclaimed, no override used.", "no metrics declared",
                             "No judgment contributed to this scorecard.", "No case survived selection.",
                             "<td class=\"num\">\u2014</td></tr>"}) {
        EXPECT_NE(empty.find(text), std::string::npos) << text;
    }
}

TEST(HtmlReport, RendersTwoCardsWithTheirProgress) {
    // The rate rises from 0.5 to 0.75 and the verdict changes, which gives the progress section a
    // difference to show.
    const Scorecard cards[] = {report_card("2026-03-01T12:00:05Z", 0.5, "BELOW THRESHOLD"),
                               report_card("2026-03-02T12:00:05Z", 0.75, "PASS")};
    testing::expect_golden(masked_fonts(render_scorecard_html(cards, false, false)), "scorecard_report_two.html");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
