/*
 * Pins the HTML and SVG that render_progress_section draws for a history of scorecards, along with
 * the small readers for gates, times, labels and values. Tests describe a history as Point rows,
 * cards_of turns each row into a scorecard with one metric, and section_of renders the list so
 * that a test can search the markup. Expected coordinates rest on a plot area from x 56 to 444 and
 * from y 18 to 158. Tests share no state, so their order does not matter.
 */
#include "plumewise/agents/evals/scorecard/progress_charts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::scorecard {
namespace {

// One scorecard of a history, cut down to what changes a chart. The defaults describe a passing
// card with a 50% gate, so a row spells out verdict and threshold only when the test depends on
// them.
struct Point {
    std::string generated_at;
    std::string agent;
    // Stored as the metric's rate, or as its score when cards_of is asked for scores. Without a
    // value the metric stays in the card but has no point to plot.
    std::optional<double> rate;
    std::string verdict = "PASS";
    std::string threshold = ">= 50%";
};

std::vector<Scorecard> cards_of(const std::vector<Point>& points, bool score = false) {
    std::vector<Scorecard> cards;
    for (const Point& point : points) {
        Scorecard card;
        card.generated_at = point.generated_at;
        card.agent = point.agent;
        card.targets = {{point.agent, std::nullopt, 1}};
        // The same hash on each card lets them count as one history over one benchmark.
        card.benchmark.sha256 = "abc";
        MetricReport report{.name = "m", .threshold = point.threshold, .verdict = point.verdict};
        (score ? report.score : report.rate) = point.rate;
        card.metrics = {report};
        cards.push_back(std::move(card));
    }
    return cards;
}

std::string section_of(const std::vector<Scorecard>& cards) {
    std::string page;
    render_progress_section(cards, page);
    return page;
}

// Moves one character past each hit, so overlapping matches are counted as well.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

TEST(ProgressCharts, DrawsOneCardTwiceAtTheCentre) {
    const std::string page =
        section_of(cards_of({{"2026-03-01T12:00:05Z", "claude", 0.5}, {"2026-03-01T12:00:05Z", "claude", 0.5}}));
    // Equal times leave no span to scale by, so both points sit at the middle, (56 + 444) / 2 =
    // 250. The single value 0.5 is widened by 0.01 each way to ticks of 49.0% and 51.0%, which
    // puts points and gate at (18 + 158) / 2 = 88. Comparing the whole string also pins attribute
    // order, the escaped gate text and the final newline.
    EXPECT_EQ(page,
              "<section><h2>Progress</h2><p class=\"meta\">2 scorecards over the same benchmark (<span "
              "class=\"mono\">abc</span>), oldest first.</p><div class=\"charts\"><figure class=\"chart\"><figcaption>m"
              "</figcaption><svg viewBox=\"0 0 460 210\" role=\"img\" aria-label=\"m over 2 scorecards\"><line "
              "class=\"axis\" x1=\"56\" y1=\"158\" x2=\"444\" y2=\"158\"/><line class=\"axis\" x1=\"56\" y1=\"18\" "
              "x2=\"56\" y2=\"158\"/><text class=\"tick\" x=\"50\" y=\"22.0\" text-anchor=\"end\">51.0%</text><text "
              "class=\"tick\" x=\"50\" y=\"162.0\" text-anchor=\"end\">49.0%</text><line class=\"gate\" x1=\"56\" "
              "y1=\"88.0\" x2=\"444\" y2=\"88.0\"/><text class=\"tick gate-label\" x=\"444\" y=\"83.0\" "
              "text-anchor=\"end\">gate &gt;= 50%</text><polyline class=\"series s0\" points=\"250.0,88.0 "
              "250.0,88.0\"/><circle class=\"pt s0 pass\" cx=\"250.0\" cy=\"88.0\" r=\"3.5\"><title>2026-03-01 \u00b7 "
              "50.0% \u00b7 PASS</title></circle><circle class=\"pt s0 pass\" cx=\"250.0\" cy=\"88.0\" "
              "r=\"3.5\"><title>2026-03-01 \u00b7 50.0% \u00b7 PASS</title></circle><text class=\"tick\" x=\"56\" "
              "y=\"176\" text-anchor=\"start\">2026-03-01</text><text class=\"tick\" x=\"444\" y=\"176\" "
              "text-anchor=\"end\">2026-03-01</text></svg></figure></div></section>\n");
}

TEST(ProgressCharts, GivesLabelsTheirSeriesAndMarksVerdictChanges) {
    std::vector<Point> five;
    for (const char* agent : {"a", "b", "c", "d", "e"}) five.push_back({"2026-03-01T00:00:00Z", agent, 0.5});
    const std::string legend = section_of(cards_of(five));
    // Series classes stop at s3, so the fourth and fifth labels share that class.
    EXPECT_NE(legend.find("<span class=\"key s3\">d</span><span class=\"key s3\">e</span></p>"), std::string::npos);
    EXPECT_EQ(legend.find("<polyline"), std::string::npos);

    const std::string flips = section_of(cards_of({{"2026-03-01T00:00:00Z", "a", 0.6},
                                                   {"2026-03-02T00:00:00Z", "a", 0.4, "BELOW THRESHOLD"},
                                                   {"2026-03-03T00:00:00Z", "a", 0.6}}));
    // The verdicts run PASS, BELOW THRESHOLD, PASS. The second and third points each differ from
    // the one before and get the larger marker; the first has no predecessor and stays small.
    EXPECT_EQ(count(flips, "r=\"5.5\""), 2u);
    EXPECT_EQ(count(flips, "class=\"pt s0 flip\""), 2u);
    EXPECT_NE(flips.find("y=\"194.0\" text-anchor=\"start\">2 verdict changes</text>"), std::string::npos);
    // The first and last times land exactly on the two ends of the time axis.
    EXPECT_NE(flips.find("cx=\"56.0\""), std::string::npos);
    EXPECT_NE(flips.find("cx=\"444.0\""), std::string::npos);
    EXPECT_EQ(flips.find("<p class=\"legend\">"), std::string::npos);

    const std::string one = section_of(
        cards_of({{"2026-03-01T00:00:00Z", "a", 0.6}, {"2026-03-02T00:00:00Z", "a", 0.4, "BELOW THRESHOLD"}}));
    EXPECT_NE(one.find(">1 verdict change</text>"), std::string::npos);

    const std::string two_labels =
        section_of(cards_of({{"2026-03-01T00:00:00Z", "a", 0.6}, {"2026-03-02T00:00:00Z", "b", 0.4}}));
    // A line joins points of one label only, so two labels with one card each give two circles and
    // no line.
    EXPECT_EQ(two_labels.find("<polyline"), std::string::npos);
    EXPECT_EQ(count(two_labels, "<circle"), 2u);
    EXPECT_NE(two_labels.find("<p class=\"legend\"><span class=\"key s0\">a</span><span class=\"key s1\">b</span></p>"),
              std::string::npos);
}

TEST(ProgressCharts, PadsAndCapsTheValueRange) {
    const std::string capped = section_of(cards_of(
        {{"2026-03-01T00:00:00Z", "a", 0.98, "PASS", ">= 90%"}, {"2026-03-02T00:00:00Z", "a", 1.0, "PASS", ">= 90%"}}));
    // The gate takes part in the range: 0.9 to 1.0 spans 0.1, and padding by 15% of that gives
    // 0.885 below. Above it would give 1.015, but a rate is capped at 100%.
    EXPECT_NE(capped.find("y=\"22.0\" text-anchor=\"end\">100.0%</text>"), std::string::npos) << capped;
    EXPECT_NE(capped.find("y=\"162.0\" text-anchor=\"end\">88.5%</text>"), std::string::npos) << capped;

    const std::string flat = section_of(cards_of(
        {{"2026-03-01T00:00:00Z", "a", 0.5, "PASS", "n/a"}, {"2026-03-02T00:00:00Z", "a", 0.5, "PASS", "n/a"}}, true));
    // Two equal scores have no span, so the range opens by a fixed 0.01 each way. Scores print as
    // three decimals, not as percentages.
    EXPECT_NE(flat.find(">0.510</text>"), std::string::npos) << flat;
    EXPECT_NE(flat.find(">0.490</text>"), std::string::npos) << flat;
    EXPECT_EQ(flat.find("class=\"gate\""), std::string::npos);

    // Hand-made cards: a rate above 1 closes the capped range, an infinite gate is no gate.
    const std::string odd = section_of(cards_of(
        {{"2026-03-01T00:00:00Z", "a", 1.5, "PASS", ">= inf"}, {"2026-03-02T00:00:00Z", "a", 1.5, "PASS", ">= inf%"}}));
    // Scaling by an empty or infinite range would leave nan or inf among the coordinates.
    EXPECT_EQ(odd.find("nan"), std::string::npos) << odd;
    EXPECT_EQ(odd.find("inf\""), std::string::npos) << odd;
    EXPECT_EQ(odd.find("class=\"gate\""), std::string::npos);
}

TEST(ProgressCharts, LeavesOutWhatTwoCardsCannotPlot) {
    const std::string one_value =
        section_of(cards_of({{"2026-03-01T00:00:00Z", "a", 0.5}, {"2026-03-02T00:00:00Z", "a", std::nullopt}}));
    // The metric is in both cards, so the section is drawn, but one value is too few for a chart
    // and the container stays empty.
    EXPECT_NE(one_value.find("<div class=\"charts\"></div></section>\n"), std::string::npos) << one_value;

    std::vector<Scorecard> cards = cards_of({{"2026-03-01T00:00:00Z", "a", 0.5}, {"2026-03-02T00:00:00Z", "a", 0.5}});
    // Renaming it in one card leaves two metrics seen once each, which is a different case from a
    // shared metric with too few values and has its own message.
    cards[1].metrics[0].name = "other";
    EXPECT_NE(section_of(cards).find("<p class=\"empty\">No metric appears in more than one scorecard.</p></section>\n"),
              std::string::npos);
}

TEST(ProgressCharts, ReadsGatesTimesAndLabels) {
    const struct {
        const char* threshold;
        std::optional<double> gate;
    } gates[] = {{">= 80%", 0.8}, {"<= 12", 12}, {">=>= 5", 5}, {">= 0.70", 0.7}, {">=  7 % ", 0.07},
                 {"?", std::nullopt}, {">= inf", std::nullopt}, {">= nan%", std::nullopt}, {"", std::nullopt}};
    // A percent sign divides by 100, so 80% becomes 0.8, and spaces around the number and sign are
    // skipped. Text without a finite number gives no gate.
    for (const auto& row : gates) EXPECT_EQ(parse_gate(row.threshold), row.gate) << row.threshold;

    Scorecard card;
    card.generated_at = "2026-03-01T01:00:00.9+01:00";
    // The +01:00 offset is taken off, which gives midnight UTC, and the fraction .9 is dropped.
    EXPECT_EQ(scorecard_time(card, 7), 1772323200.0);
    card.generated_at = "yesterday";
    // A time that cannot be read falls back to the second argument.
    EXPECT_EQ(scorecard_time(card, 7), 7.0);

    card.targets = {{"a", std::nullopt, 1}, {"b", std::nullopt, 1}};
    // Without a common agent the label can only state how many targets were folded.
    EXPECT_EQ(series_label(card), "2 targets");
    card.agent = "claude";
    EXPECT_EQ(series_label(card), "claude");
    card.model = "m1";
    EXPECT_EQ(series_label(card), "claude/m1");

    // 81.25 lies exactly between two one-decimal results and goes to the even digit, 81.2. Which
    // field of the metric is set decides the format, not the value passed beside it.
    EXPECT_EQ(format_metric_value({.rate = 1}, 0.8125), "81.2%");
    EXPECT_EQ(format_metric_value({.p95_tool_calls = 1}, 12), "12");
    EXPECT_EQ(format_metric_value({.score = 1}, 0.5), "0.500");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
