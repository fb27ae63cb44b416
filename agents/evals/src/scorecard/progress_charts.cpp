/*
 * Appends the HTML for a progress section in which inline SVG line charts show how metrics moved
 * across scorecards. render_progress_section gathers the distinct series labels and metric names,
 * collects a Hit for each card that reports a metric, and hands metrics with at least two hits to
 * chart. There metric_plot_value picks the number, value_range and scorecard_time set the two
 * axes, and parse_gate places the threshold line. Hits hold pointers into the caller's cards, so
 * those must stay in place until rendering ends. The cards must be non-empty and already in age
 * order, since nothing here sorts them.
 */
#include "plumewise/agents/evals/scorecard/progress_charts.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "plumewise/agents/evals/scorecard/html_report.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// The chart's fixed geometry, in view-box units.
constexpr double kLeft = 56;
// kLeft + kWidth is 444, the right end of the axis and gate lines. The SVG strings in chart write
// 56 and 444 as literals, so a change here has to be made there too.
constexpr double kWidth = 388;
constexpr double kTop = 18;
// kTop + kHeight is 158, the y of the horizontal axis, also a literal in chart.
constexpr double kHeight = 140;
// The middle of the plot, 56 + 388 / 2, used when the points have no spread in time.
constexpr double kCentreX = 250;

// SVG y grows downwards, so the scaled value is subtracted from the bottom edge: hi lands on 18,
// lo on 158, and 0.5 in a range of 0 to 1 on 88. Needs hi > lo, which value_range provides.
double value_to_y(double value, double lo, double hi) { return kTop + kHeight - (value - lo) / (hi - lo) * kHeight; }

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

// Without a 'T', find gives npos and substr keeps the whole text.
std::string date_part(const Scorecard& card) { return card.generated_at.substr(0, card.generated_at.find('T')); }

// The style sheet has colours for s0 to s3 only, so the fourth label and those after it share s3.
std::string series_class(std::size_t label_index) { return "s" + std::to_string(std::min<std::size_t>(label_index, 3)); }

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The whole text has to be a number: "12x" and empty text give nullopt. from_chars also accepts
// "inf" and "nan", hence the isfinite test.
std::optional<double> finite_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A metric's report on one card, with the card and its place in the list.
struct Hit {
    const Scorecard* card;
    // The index in the full list of cards, not among the hits; scorecard_time falls back on it.
    std::size_t position;
    const MetricReport* report;
};

// Finite plot values only, so that no "nan" or "inf" reaches the SVG.
std::optional<double> plotted(const MetricReport& report) {
    const std::optional<double> value = metric_plot_value(report);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

struct Range {
    double lo = 0;
    double hi = 0;
};

// Needs at least one value, because it dereferences min_element; chart calls it with two or more.
// The gate widens the range so that its line stays inside the plot. Values 0.8 and 0.9 with a gate
// of 0.85 get a pad of 0.015, so the range is 0.785 to 0.915.
Range value_range(const std::vector<double>& values, std::optional<double> gate, bool rate) {
    Range range{*std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end())};
    if (gate) {
        range.lo = std::min(range.lo, *gate);
        range.hi = std::max(range.hi, *gate);
    }
    // The floor of 0.01 gives equal values some height: a flat 0.5 is plotted from 0.49 to 0.51.
    const double pad = std::max((range.hi - range.lo) * 0.15, 0.01);
    range.lo -= pad;
    range.hi += pad;
    // Padding must not label the axis of a rate with less than 0% or more than 100%.
    if (rate) {
        range.hi = std::min(range.hi, 1.0);
        range.lo = std::max(range.lo, 0.0);
    }
    // Rates above 1 can close the range after the cap; the plot needs one to divide by.
    if (!(range.hi > range.lo)) range.lo = range.hi - 0.01;
    return range;
}

// Returns an empty string unless two hits have finite values, so a metric present on two cards can
// still get no figure. The first hit stands for the whole metric: its threshold draws the gate,
// and its kind decides the tick format and whether the range is held to 0 to 1.
std::string chart(const std::string& name, const std::vector<Hit>& hits, const std::vector<std::string>& labels) {
    std::vector<double> values;
    for (const Hit& hit : hits) {
        if (const auto value = plotted(*hit.report)) values.push_back(*value);
    }
    if (values.size() < 2) return "";
    const MetricReport& first = *hits.front().report;
    const std::optional<double> gate = parse_gate(first.threshold);
    const Range range = value_range(values, gate, first.rate.has_value());
    std::vector<double> times;
    // One time for each hit, including those without a plot value, so that times[i] and hits[i]
    // stay paired in the loop below.
    for (const Hit& hit : hits) times.push_back(scorecard_time(*hit.card, hit.position));
    const double xmin = *std::min_element(times.begin(), times.end());
    const double xmax = *std::max_element(times.begin(), times.end());

    std::string svg = "<figure class=\"chart\"><figcaption>" + html_escape(name) +
                      "</figcaption><svg viewBox=\"0 0 460 210\" role=\"img\" aria-label=\"" + html_escape(name) +
                      " over " + std::to_string(hits.size()) + " scorecards\">";
    svg += "<line class=\"axis\" x1=\"56\" y1=\"158\" x2=\"444\" y2=\"158\"/><line class=\"axis\" x1=\"56\" y1=\"18\" "
           "x2=\"56\" y2=\"158\"/>";
    // Only the two ends of the range get a tick. SVG text is placed by its baseline, so the extra
    // 4 units bring the label's middle near its value.
    for (const double value : {range.hi, range.lo}) {
        svg += "<text class=\"tick\" x=\"50\" y=\"" + one_decimal(value_to_y(value, range.lo, range.hi) + 4) +
               "\" text-anchor=\"end\">" + html_escape(format_metric_value(first, value)) + "</text>";
    }
    if (gate) {
        const double gy = value_to_y(*gate, range.lo, range.hi);
        svg += "<line class=\"gate\" x1=\"56\" y1=\"" + one_decimal(gy) + "\" x2=\"444\" y2=\"" + one_decimal(gy) +
               "\"/><text class=\"tick gate-label\" x=\"444\" y=\"" + one_decimal(gy - 5) +
               "\" text-anchor=\"end\">gate " + html_escape(first.threshold) + "</text>";
    }
    std::size_t flips = 0;
    // One pass over all hits for each label, which keeps the points of a series in card order and
    // gives it its own polyline and verdict history.
    for (std::size_t label = 0; label < labels.size(); ++label) {
        std::string points;
        std::string circles;
        std::size_t count = 0;
        // Null until the series has a point, so its first point is never a flip.
        const std::string* previous_verdict = nullptr;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const Hit& hit = hits[i];
            const std::optional<double> value = plotted(*hit.report);
            if (!value || series_label(*hit.card) != labels[label]) continue;
            // Points are spaced by time, not evenly: times 100, 200 and 400 put the second at 56 +
            // 100 / 300 * 388, about 185.3. Equal times would divide by zero, so they go to the
            // centre.
            const double cx = xmin < xmax ? kLeft + (times[i] - xmin) / (xmax - xmin) * kWidth : kCentreX;
            const double cy = value_to_y(*value, range.lo, range.hi);
            // Compared with the last plotted point of the same series; a card skipped for its
            // label or missing value does not count.
            const bool flip = previous_verdict && *previous_verdict != hit.report->verdict;
            if (flip) ++flips;
            previous_verdict = &hit.report->verdict;
            points += (count++ == 0 ? "" : " ") + one_decimal(cx) + "," + one_decimal(cy);
            const std::string title = date_part(*hit.card) + " \u00b7 " + format_metric_value(*hit.report, *value) +
                                      " \u00b7 " + hit.report->verdict;
            // A flip class takes the place of pass or fail, and the larger radius marks it; the
            // verdict itself is still in the title.
            circles += "<circle class=\"pt " + series_class(label) + " " +
                       (flip ? "flip" : hit.report->verdict == "PASS" ? "pass" : "fail") + "\" cx=\"" +
                       one_decimal(cx) + "\" cy=\"" + one_decimal(cy) + "\" r=\"" + (flip ? "5.5" : "3.5") +
                       "\"><title>" + html_escape(title) + "</title></circle>";
        }
        // A single point draws no line, only its circle. The circles follow the polyline because
        // SVG paints later elements on top.
        if (count >= 2) svg += "<polyline class=\"series " + series_class(label) + "\" points=\"" + points + "\"/>";
        svg += circles;
    }
    // The dates come from the first and last hit in list order, whether or not those have a
    // plotted point.
    svg += "<text class=\"tick\" x=\"56\" y=\"176\" text-anchor=\"start\">" + html_escape(date_part(*hits.front().card)) +
           "</text><text class=\"tick\" x=\"444\" y=\"176\" text-anchor=\"end\">" +
           html_escape(date_part(*hits.back().card)) + "</text>";
    if (flips > 0) {
        svg += "<text class=\"tick flip-note\" x=\"56\" y=\"" + one_decimal(194) + "\" text-anchor=\"start\">" +
               std::to_string(flips) + " verdict change" + (flips == 1 ? "" : "s") + "</text>";
    }
    return svg + "</svg></figure>";
}

// Keeps the order of first appearance, which fixes the colour of each label and the order of the
// charts.
template <class T>
void add_once(std::vector<T>& items, const T& item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

}  // namespace

// Cards with the same label form one series. A card without a single agent is named by its target
// count, such as "3 targets", so such cards with equal counts share a line.
std::string series_label(const Scorecard& card) {
    if (!card.agent) return std::to_string(card.targets.size()) + " targets";
    return card.model ? *card.agent + "/" + *card.model : *card.agent;
}

// Whole seconds since the epoch, or the card's place in the list when its timestamp does not
// parse.
double scorecard_time(const Scorecard& card, std::size_t position) {
    try {
        const core::time::UtcTime time = core::time::parse_rfc3339(card.generated_at);
        return static_cast<double>(std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count());
    } catch (const core::time::TimestampParseError&) {
        return static_cast<double>(position);
    }
}

// The first value present wins, in the order rate, score, p95 tool calls; nullopt leaves the card
// out of the plot.
std::optional<double> metric_plot_value(const MetricReport& report) {
    if (report.rate) return report.rate;
    if (report.score) return report.score;
    if (report.p95_tool_calls) return static_cast<double>(*report.p95_tool_calls);
    return std::nullopt;
}

// Only the kind is read from the report; the number comes from the caller, so range ends that no
// card holds can be formatted too. A rate of 0.853 gives "85.3%".
std::string format_metric_value(const MetricReport& kind, double value) {
    if (kind.rate) return fmt::format("{:.1f}%", value * 100);
    if (kind.p95_tool_calls) return fmt::format("{:.0f}", value);
    return fmt::format("{:.3f}", value);
}

// Strips a leading comparison sign and brings percentages to the 0 to 1 scale of rates: ">= 85%"
// gives 0.85 and "<=5" gives 5. Text that is not a finite number gives nullopt, and the chart then
// has no gate line.
std::optional<double> parse_gate(std::string_view threshold) {
    while (threshold.starts_with(">=")) threshold.remove_prefix(2);
    while (threshold.starts_with("<=")) threshold.remove_prefix(2);
    threshold = trim(threshold);
    if (!threshold.ends_with('%')) return finite_number(threshold);
    threshold.remove_suffix(1);
    const std::optional<double> percent = finite_number(trim(threshold));
    return percent ? std::optional<double>(*percent / 100) : std::nullopt;
}

// Reads cards.front() at once, so an empty span is not allowed. The benchmark hash shown is the
// first card's.
void render_progress_section(std::span<const Scorecard> cards, std::string& page) {
    const std::optional<std::string>& sha256 = cards.front().benchmark.sha256;
    page += "<section><h2>Progress</h2><p class=\"meta\">" + std::to_string(cards.size()) +
            " scorecards over the same benchmark (<span class=\"mono\">" + (sha256 ? html_escape(*sha256) : "\u2014") +
            "</span>), oldest first.</p>";
    std::vector<std::string> labels;
    std::vector<std::string> names;
    for (const Scorecard& card : cards) {
        add_once(labels, series_label(card));
        for (const MetricReport& report : card.metrics) add_once(names, report.name);
    }
    // A single series needs no legend. The index here is the one chart uses, so the key and the
    // line get the same class.
    if (labels.size() >= 2) {
        page += "<p class=\"legend\">";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            page += "<span class=\"key " + series_class(i) + "\">" + html_escape(labels[i]) + "</span>";
        }
        page += "</p>";
    }
    std::vector<std::pair<std::string, std::vector<Hit>>> kept;
    for (const std::string& name : names) {
        std::vector<Hit> hits;
        for (std::size_t position = 0; position < cards.size(); ++position) {
            const auto& metrics = cards[position].metrics;
            // Takes the first report of that name, so a card adds at most one hit to a metric.
            const auto report = std::find_if(metrics.begin(), metrics.end(),
                                              [&](const MetricReport& each) { return each.name == name; });
            if (report != metrics.end()) hits.push_back({&cards[position], position, &*report});
        }
        // One card shows no progress, so metrics seen only once are dropped before any chart is
        // built.
        if (hits.size() >= 2) kept.emplace_back(name, std::move(hits));
    }
    if (kept.empty()) {
        page += "<p class=\"empty\">No metric appears in more than one scorecard.</p></section>\n";
        return;
    }
    page += "<div class=\"charts\">";
    for (const auto& [name, hits] : kept) page += chart(name, hits, labels);
    page += "</div></section>\n";
}

}  // namespace plumewise::agents::evals::scorecard
