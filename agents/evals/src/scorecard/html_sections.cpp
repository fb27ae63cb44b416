/*
 * Writes the body sections that describe a single scorecard, as HTML appended to the caller's
 * page. Each section builder turns part of the card into rows of finished cells, passes them to
 * one shared table writer and wraps the result under a heading. The table and section helpers
 * insert what they get unchanged, so text from the card must be escaped by the builder that makes
 * the cell, and only once. Lists without entries get a placeholder sentence or row, or a dash
 * inside a cell, so a reader can tell an empty result from a lost one.
 */
#include "scorecard/html_sections.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/scorecard/html_report.hpp"
#include "plumewise/agents/evals/scorecard/progress_charts.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// Holds the character itself and not an entity, so it comes through html_escape unchanged and can
// serve in both plain text and finished cells.
constexpr const char* kDash = "\u2014";
// Counted in characters, not bytes, so a cut does not split a multi-byte character.
constexpr std::size_t kReasoningCut = 600;

// Both strings go into the markup unescaped, so they are meant for fixed text from this code.
struct Column {
    const char* header;
    const char* cell_class;  ///< "num", "mono" or "" for a plain cell
    // Set apart from cell_class: a "num" column without it has numeric cells under a plain header,
    // as in the totals table of the Notes section.
    bool numeric_header = false;
};

// A table of `rows`, each row's cells already written; headers of `num` columns are numeric.
std::string table(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                  std::string_view wrapper = "<div class=\"scroll\">") {
    // The wrapper must open exactly one div, because the closing tags at the end are fixed.
    std::string out = std::string(wrapper) + "<table><thead><tr>";
    for (const Column& column : columns) {
        out += column.numeric_header ? "<th class=\"num\">" : "<th>";
        out += std::string(column.header) + "</th>";
    }
    out += "</tr></thead><tbody>";
    for (const std::vector<std::string>& row : rows) {
        out += "<tr>";
        // Bounded by both lengths: cells beyond the last column are dropped, and a short row
        // simply ends early.
        for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
            const std::string_view cell_class = columns[i].cell_class;
            out += cell_class.empty() ? "<td>" : "<td class=\"" + std::string(cell_class) + "\">";
            out += row[i] + "</td>";
        }
        out += "</tr>";
    }
    return out + "</tbody></table></div>";
}

// A table whose body is one fixed row, for lists without entries.
std::string table_with_placeholder(const std::vector<Column>& columns, std::string_view placeholder_row) {
    std::string out = table(columns, {});
    // With no rows the table holds a single "</tbody>", so the row lands inside the empty body.
    // Its colspan has to match the number of columns, which nothing here checks.
    out.insert(out.rfind("</tbody>"), placeholder_row);
    return out;
}

// Name and content are inserted as they are; content is expected to be finished HTML.
std::string section(std::string_view name, const std::string& content) {
    return "<section><h2>" + std::string(name) + "</h2>" + content + "</section>\n";
}

// Escapes the text but not the class, so callers pass plain text and a class name of their own.
// Passing text that is already escaped would show its entities.
std::string pill(std::string_view pill_class, std::string_view text) {
    return "<span class=\"pill " + std::string(pill_class) + "\">" + html_escape(text) + "</span>";
}

std::string or_dash(const std::optional<std::string>& text) { return text ? html_escape(*text) : kDash; }

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

// Everything gathered for the definition list stays plain text until the one loop that writes it,
// where label and value are escaped together. Escaping a value earlier would double it. The cells
// of the Runs table are escaped one by one instead, since table() does not do it.
std::string identity_section(const Scorecard& card, bool links) {
    std::vector<std::string> targets;
    for (const TargetEntry& target : card.targets) {
        // One run gives "agent/model (1 run)"; any other count, zero included, takes the plural. A
        // target without a model shows a dash in its place.
        targets.push_back(fmt::format("{}/{} ({} run{})", target.agent, target.model.value_or(kDash), target.runs,
                                      target.runs == 1 ? "" : "s"));
    }
    const SkillIdentity& skill = card.skill;
    // A missing hash is tested first, so "(dirty)" only ever follows an actual revision.
    const std::string revision = !skill.git_sha        ? "not recorded"
                                 : skill.dirty == true ? *skill.git_sha + " (dirty)"
                                                       : *skill.git_sha;
    const std::pair<const char*, std::string> rows[] = {
        {"Target", foundation::text::join(targets, ", ")},
        {"Skill", skill.path ? foundation::text::display_path(*skill.path) : kDash},
        {"Skill revision", revision},
        {"Benchmark", foundation::text::display_path(card.benchmark.path)},
        {"Benchmark hash", card.benchmark.sha256.value_or("none \u2014 no suites declared, so this card is not comparable")},
        {"plumewise", card.plumewise_version},
        {"tarnex-evals", card.tarnex_evals_version},
    };
    std::string content = "<dl class=\"identity\">";
    for (const auto& [label, value] : rows) content += "<dt>" + html_escape(label) + "</dt><dd>" + html_escape(value) + "</dd>";
    content += "</dl><h3 style=\"margin-top:1.2rem\">Runs</h3>";
    std::vector<std::vector<std::string>> runs;
    for (const RunEntry& run : card.runs) {
        runs.push_back({or_dash(run.started_at), html_escape(run.agent), or_dash(run.model),
                        render_path_link(run.run_dir, links)});
    }
    content += table({{"Started", "mono"}, {"Agent", ""}, {"Model", ""}, {"Directory", "mono"}}, runs);
    return section("Identity", content);
}

// "pass" only for PASS; the class is never the verdict text itself.
std::string_view verdict_class(std::string_view verdict) {
    // The match is exact and case-sensitive. A verdict not named here falls to "mute", so a new
    // failing verdict would look neutral until it is added to the second test.
    if (verdict == "PASS") return "pass";
    if (verdict == "BELOW THRESHOLD" || verdict == "OVER CEILING") return "fail";
    return "mute";
}

std::string gates_section(const Scorecard& card) {
    const std::vector<Column> columns = {{"Metric", ""},    {"Value", "num", true},     {"Observed", "num", true}, {"Cases", "num", true},
                                         {"Threshold", "mono"}, {"Verdict", ""}, {"Flags", ""}};
    // An empty list still shows the column headers, with one row across all seven columns; adding
    // a column means raising the colspan too.
    if (card.metrics.empty()) {
        return section("Gates", table_with_placeholder(
                                    columns, "<tr><td colspan=\"7\" class=\"empty\">no metrics declared</td></tr>"));
    }
    std::vector<std::vector<std::string>> rows;
    for (const MetricReport& report : card.metrics) {
        // A metric may have no value to show, for which the cell gets a dash while its counts and
        // verdict are still printed.
        const std::optional<double> value = metric_plot_value(report);
        std::vector<std::string> flags;
        // These flags are finished HTML, so they are joined with a space and not escaped again.
        if (report.mixed_judges) flags.push_back("<span class=\"pill warn\">MIXED JUDGES</span>");
        if (report.mixed_targets) flags.push_back("<span class=\"pill warn\">MIXED TARGETS</span>");
        rows.push_back({html_escape(report.name), value ? format_metric_value(report, *value) : kDash,
                        std::to_string(report.observed), std::to_string(report.cases), html_escape(report.threshold),
                        pill(verdict_class(report.verdict), report.verdict), foundation::text::join(flags, " ")});
    }
    return section("Gates", table(columns, rows));
}

// The overrides a card shows it was made with.
std::vector<std::string> overrides_in_force(const Scorecard& card) {
    std::vector<std::string> overrides;
    // Takes a pointer to a bool member, so one scan serves both flags: the override counts as used
    // when at least one metric has the flag set.
    const auto any = [&](bool MetricReport::*flag) {
        return std::any_of(card.metrics.begin(), card.metrics.end(), [&](const MetricReport& r) { return r.*flag; });
    };
    if (any(&MetricReport::mixed_judges)) overrides.push_back("--allow-mixed-judges");
    if (any(&MetricReport::mixed_targets)) overrides.push_back("--allow-mixed-targets");
    // Inferred from the rows and not from a stored option: the same case_id on two rows, whether
    // in one run folder or in two, is enough to list the override.
    std::map<std::string, int> ids;
    for (const CaseRow& row : card.cases) ++ids[row.case_id];
    if (std::any_of(ids.begin(), ids.end(), [](const auto& id) { return id.second > 1; })) {
        overrides.push_back("--allow-duplicate-cases");
    }
    return overrides;
}

// Collects a note only for a list or count that is not empty, then writes the totals table in
// either case. Notes are HTML fragments, so each one must escape whatever it takes from the card.
std::string notes_section(const Scorecard& card) {
    const ScorecardTotals& totals = card.totals;
    // Joins first and escapes the whole, which is enough because the separator contains nothing to
    // escape.
    const auto mono_list = [](const std::vector<std::string>& items) {
        return "<span class=\"mono\">" + html_escape(foundation::text::join(items, ", ")) + "</span>";
    };
    std::vector<std::string> notes;
    if (!card.unclaimed_checks.empty()) {
        notes.push_back(fmt::format("<strong>{} check(s) no metric claims:</strong> {}. A check that runs on every trial "
                                    "and is reported nowhere is an assertion nobody reads.",
                                    card.unclaimed_checks.size(), mono_list(card.unclaimed_checks)));
    }
    if (!totals.unmeasured_cases.empty()) {
        notes.push_back(fmt::format("<strong>{} case(s) carry no measurement</strong> \u2014 every trial errored: {}. "
                                    "They are excluded from every rate, because an outage is not restraint.",
                                    totals.unmeasured_cases.size(), mono_list(totals.unmeasured_cases)));
    }
    if (totals.error_trials > 0) {
        notes.push_back(fmt::format("<strong>{} errored trial(s)</strong> excluded before anything was folded.",
                                    totals.error_trials));
    }
    if (totals.not_observable_checks > 0) {
        notes.push_back(fmt::format("<strong>{} check result(s) were not observable</strong> \u2014 the backend could "
                                    "not produce the evidence, so they are excluded rather than failed.",
                                    totals.not_observable_checks));
    }
    if (totals.judge_errors > 0) {
        notes.push_back(fmt::format("<strong>{} judgment(s) recorded an error</strong> instead of scores. They "
                                    "contribute nothing; an unreachable judge is not a zero.",
                                    totals.judge_errors));
    }
    if (totals.judge_excluded_trials > 0) {
        notes.push_back(fmt::format("<strong>{} trial(s) a gated judge could not judge</strong>, excluded exactly like "
                                    "errors.",
                                    totals.judge_excluded_trials));
    }
    if (totals.trials_without_cost > 0) {
        notes.push_back(fmt::format("<strong>{} trial(s) reported no cost.</strong> Cost below is what vendors "
                                    "reported, not an estimate over the rest.",
                                    totals.trials_without_cost));
    }
    // The initialiser keeps the list in scope for the condition, so the overrides are worked out
    // once.
    if (const std::vector<std::string> overrides = overrides_in_force(card); !overrides.empty()) {
        notes.push_back("<strong>Overrides in force:</strong> <span class=\"mono\">" +
                        html_escape(foundation::text::join(overrides, " ")) +
                        "</span>. Each one names a comparison this card makes anyway; read the numbers with it in mind.");
    }
    std::string content;
    // This sentence appears only when no note above was added, so a new kind of note has to be
    // pushed before this point.
    if (notes.empty()) {
        content = "<p class=\"empty\">Nothing excluded, nothing unclaimed, no override used.</p>";
    } else {
        content = "<ul class=\"notes\">";
        for (const std::string& note : notes) content += "<li>" + note + "</li>";
        content += "</ul>";
    }
    // An absent cost shows a dash, which keeps it apart from a reported cost of 0.0000. The last
    // argument replaces the default wrapper to add a margin and, like it, opens one div.
    content += table({{"Runs", "num"}, {"Cases", "num"}, {"Trials", "num"}, {"Scored", "num"}, {"Errored", "num"},
                      {"Cost (USD)", "num"}},
                     {{std::to_string(totals.runs), std::to_string(totals.cases), std::to_string(totals.trials),
                       std::to_string(totals.scored_trials), std::to_string(totals.error_trials),
                       totals.cost_usd ? fixed(*totals.cost_usd, 4) : kDash}},
                     "<div class=\"scroll\" style=\"margin-top:1rem\">");
    return section("Notes", content);
}

std::string judges_section(const Scorecard& card) {
    // Returning here also skips the token paragraph, so token totals appear only beside at least
    // one judge.
    if (card.judges.empty()) return section("Judges", "<p class=\"empty\">No judgment contributed to this scorecard.</p>");
    std::vector<std::vector<std::string>> rows;
    for (const JudgeEntry& judge : card.judges) {
        // fmt's plain "{}" prints a floating-point number in its shortest exact form, so 0.2 reads
        // "0.2" without padding.
        rows.push_back({html_escape(judge.name), html_escape(judge.judge_hash), html_escape(judge.identity.model),
                        html_escape(judge.identity.endpoint_host), fmt::format("{}", judge.identity.temperature),
                        std::to_string(judge.identity.max_tokens)});
    }
    const JudgeTokens& tokens = card.totals.judge_tokens;
    return section("Judges",
                   table({{"Judge", ""}, {"Hash", "mono"}, {"Model", "mono"}, {"Endpoint", "mono"}, {"Temp", "num", true},
                          {"Max tokens", "num", true}},
                         rows) +
                       fmt::format("<p style=\"margin-top:.9rem;font-size:.82rem;color:var(--ink-soft)\">Tokens across "
                                   "every judgment attempt, superseded retries included: <span class=\"mono\">{} in "
                                   "\u00b7 {} out \u00b7 {} total</span>.</p>",
                                   tokens.input, tokens.output, tokens.total));
}

// Folds all results with the same name into one badge, in name order because of the map. The
// fraction is passed over observed, and unobserved results are counted beside it. Three results
// for one name, two of them observed and one of those passed, give "1/2 +1 not observable" with
// the failing class.
std::string check_badges(const std::vector<CheckRow>& checks) {
    if (checks.empty()) return kDash;
    struct Counts {
        std::uint64_t rows = 0, observed = 0, passed = 0;
    };
    std::map<std::string, Counts> by_name;
    for (const CheckRow& check : checks) {
        Counts& counts = by_name[check.name];
        ++counts.rows;
        if (check.observed) ++counts.observed;
        // A pass counts only if it was observed, which keeps passed at or below observed.
        if (check.observed && check.passed) ++counts.passed;
    }
    std::string badges;
    for (const auto& [name, counts] : by_name) {
        // Zero observed has to be tested first: 0 passed of 0 observed would otherwise compare
        // equal and show as a pass.
        const char* badge_class = counts.observed == 0 ? "mute" : counts.passed == counts.observed ? "pass" : "fail";
        const std::string unobserved =
            counts.rows > counts.observed ? fmt::format(" +{} not observable", counts.rows - counts.observed) : "";
        badges += fmt::format("<span class=\"pill {}\">{} {}/{}{}</span> ", badge_class, html_escape(name),
                              counts.passed, counts.observed, unobserved);
    }
    return badges;
}

// Withholding is decided before anything else, so under no_reasoning a criterion that has no
// reasoning also reads "withheld" and not a dash.
std::string reasoning_cell(const std::optional<std::string>& reasoning, bool no_reasoning) {
    if (no_reasoning) return "<span class=\"mute-text\">withheld</span>";
    if (!reasoning) return kDash;
    // A text of exactly 600 characters is shown whole. One of 601 shows its first 600 with an
    // ellipsis, and the full text again inside a details element.
    if (foundation::text::count_characters(*reasoning) <= kReasoningCut) {
        return "<span class=\"reasoning\">" + html_escape(*reasoning) + "</span>";
    }
    // The cut is made on the raw text and escaped afterwards; the other way round it could split
    // an entity such as "&amp;" and would count its letters.
    return "<span class=\"reasoning\">" + html_escape(foundation::text::leading_characters(*reasoning, kReasoningCut)) +
           "\u2026</span><details><summary>full reasoning</summary><p class=\"reasoning\">" + html_escape(*reasoning) +
           "</p></details>";
}

// A string is shown without its JSON quotes; numbers, booleans, arrays and objects appear as
// compact JSON. Null means no answer and gives a dash.
std::string answer_cell(const nlohmann::json& answer) {
    if (answer.is_null()) return kDash;
    return html_escape(answer.is_string() ? answer.get<std::string>() : answer.dump());
}

// Each judgment becomes a collapsed block whose summary names the judge, the trial and the overall
// score to three decimals, or a dash when there is none.
std::string judgment_blocks(const std::vector<JudgmentRow>& judgments, bool no_reasoning) {
    if (judgments.empty()) return kDash;
    std::string blocks;
    for (const JudgmentRow& judgment : judgments) {
        std::string body;
        // An error takes the place of the whole body, so criteria recorded beside one are not
        // shown.
        if (judgment.error) {
            body = "<p class=\"pill fail\">judge error</p><p class=\"reasoning\">" + html_escape(*judgment.error) + "</p>";
        } else {
            std::vector<std::vector<std::string>> rows;
            for (const CriterionRow& criterion : judgment.criteria) {
                rows.push_back({html_escape(criterion.name), fixed(criterion.score, 3), answer_cell(criterion.answer.get()),
                                reasoning_cell(criterion.reasoning, no_reasoning)});
            }
            body = "<p class=\"meta\">" + html_escape(judgment.judge_hash) + " \u00b7 judged " +
                   html_escape(judgment.judged_at) + "</p>" +
                   table({{"Criterion", ""}, {"Score", "num", true}, {"Answer", "mono"}, {"Reasoning", ""}}, rows);
        }
        blocks += fmt::format("<details><summary>{} \u00b7 trial {} \u00b7 {}</summary>{}</details>",
                              html_escape(judgment.judge), judgment.trial_id,
                              judgment.overall ? fixed(*judgment.overall, 3) : kDash, body);
    }
    return blocks;
}

// The status is upper-cased before it is compared, so "passed" and "PASSED" get the same class and
// look. Any other word is shown with the neutral class.
std::string status_pill(const std::string& status) {
    std::string word = status;
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return pill(word == "PASSED" ? "pass" : word == "FAILED" ? "fail" : "mute", word);
}

// Gives every run folder its own heading and table. Rows A, B, A become a table for A with two
// rows in their card order, then one for B. Each folder scans all cases again, so the work grows
// with folders times cases.
std::string cases_section(const Scorecard& card, bool no_reasoning, bool links) {
    if (card.cases.empty()) return section("Cases", "<p class=\"empty\">No case survived selection.</p>");
    std::vector<std::filesystem::path> groups;  // in the order their folder first appears
    for (const CaseRow& row : card.cases) {
        // A linear search in a vector keeps the order of first appearance, which a sorted map
        // would lose.
        if (std::find(groups.begin(), groups.end(), row.run_dir) == groups.end()) groups.push_back(row.run_dir);
    }
    std::string content;
    for (const std::filesystem::path& run_dir : groups) {
        std::vector<std::vector<std::string>> rows;
        for (const CaseRow& row : card.cases) {
            if (row.run_dir != run_dir) continue;
            rows.push_back({html_escape(row.case_id), status_pill(row.status), std::to_string(row.trials),
                            std::to_string(row.scored_trials), std::to_string(row.error_count), check_badges(row.checks),
                            judgment_blocks(row.judgments, no_reasoning)});
        }
        content += "<h3 class=\"run\">" + render_path_link(run_dir, links) + "</h3>" +
                   table({{"Case", "mono"}, {"Status", ""}, {"Trials", "num", true}, {"Scored", "num", true}, {"Errored", "num", true},
                          {"Checks", ""}, {"Judgments", ""}},
                         rows, "<div class=\"scroll cases\">");
    }
    return section("Cases", content);
}

}  // namespace

// The order of these calls is the order on the page. Only the Cases section holds reasoning, and
// only Identity and Cases link to folders, hence the differing arguments.
void append_card_sections(const Scorecard& card, bool no_reasoning, bool links, std::string& page) {
    page += identity_section(card, links);
    page += gates_section(card);
    page += notes_section(card);
    page += judges_section(card);
    page += cases_section(card, no_reasoning, links);
}

}  // namespace plumewise::agents::evals::scorecard
