// analysis duplicates: the pairs of indexed skills so alike that one may be a copy of the other.

#include <fmt/format.h>

#include <algorithm>

#include "commands/analysis/declarations.hpp"
#include "commands/analysis/input.hpp"
#include "plumewise/cli/listing/listing_orders.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/analysis/duplicates.hpp"
#include "plumewise/core/analysis/skill_values.hpp"

namespace plumewise::cli::analysis {

namespace {

namespace analysis = core::analysis;

// Holds its own copies of the strings, so a pair does not depend on the index rows. The time is
// optional, and skill_json leaves the key out when there is none.
struct SkillInfo {
    std::string id;
    std::string name;
    std::optional<core::time::UtcTime> modified_at;
};

// One output entry, complete before anything is printed. reported_pairs fills it with designated
// initialisers, which C++ requires in declaration order, so reordering the members means
// reordering them there too.
struct DuplicatePair {
    analysis::DuplicateSeverity severity;
    float similarity;
    SkillInfo skill_a;
    SkillInfo skill_b;
    std::string suggestion;
};

// The id comes from the row as it is, while the display name is derived from the frontmatter and
// the time is looked up through the skill's path.
SkillInfo skill_info(const core::index::IndexedSkillRow& row) {
    return SkillInfo{.id = row.id,
                     .name = analysis::skill_display_name(row.frontmatter),
                     .modified_at = analysis::folder_modified_at(row.skill_path)};
}

// Turns the candidates at or above the given floor into finished pairs, then sorts, then cuts to
// the limit. The order matters: cutting before sorting would keep whichever pairs the search
// happened to yield first instead of the first ones in listing order.
std::vector<DuplicatePair> reported_pairs(const IndexRows& rows, float floor, std::uint64_t limit) {
    // Taken once, so every suggestion in a run is worked out against the same moment.
    const core::time::UtcTime now = core::time::utc_now();
    std::vector<DuplicatePair> pairs;
    for (const analysis::DuplicateCandidate& candidate : analysis::find_duplicate_candidates(rows, floor)) {
        // A candidate names its skills by position, so the rows must be the same vector, in the
        // same order, that was given to the search.
        SkillInfo a = skill_info(rows[candidate.first]);
        SkillInfo b = skill_info(rows[candidate.second]);
        // Has to come before the push_back below, which moves both skills and would leave their
        // ids unusable here.
        std::string suggestion = analysis::duplicate_suggestion({a.id, a.modified_at}, {b.id, b.modified_at}, now);
        pairs.push_back({.severity = candidate.severity,
                         .similarity = candidate.similarity,
                         .skill_a = std::move(a),
                         .skill_b = std::move(b),
                         .suggestion = std::move(suggestion)});
    }
    // Sorted by a key of similarity and the first skill's id, so the id can order pairs whose
    // scores are equal.
    listing::sort_listing(
        pairs, [](const DuplicatePair& pair) { return listing::DuplicatePairKey{pair.similarity, pair.skill_a.id}; },
        listing::duplicate_pair_before);
    // With 50 pairs and a limit of 20, the last 30 are dropped; a limit of 0 leaves an empty list.
    // The cast cannot lose anything, because the limit is below pairs.size() whenever it is
    // reached.
    if (pairs.size() > limit) pairs.resize(static_cast<std::size_t>(limit));
    return pairs;
}

// ordered_json keeps keys in insertion order, so the document reads id, name and then the optional
// time.
nlohmann::ordered_json skill_json(const SkillInfo& skill) {
    nlohmann::ordered_json json{{"id", skill.id}, {"name", skill.name}};
    if (skill.modified_at) {
        // Rounds down to whole seconds, so a time ending in 05.9 seconds is written as 05 and not
        // as 06.
        json["modified_at"] = core::time::format_rfc3339(std::chrono::floor<std::chrono::seconds>(*skill.modified_at));
    }
    return json;
}

// The pairs arrive already sorted and cut, so `total_pairs` equals the length of the `pairs` array
// and does not count what the limit removed.
void print_json(float threshold, float floor, const std::vector<DuplicatePair>& pairs) {
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const DuplicatePair& pair : pairs) {
        listed.push_back({{"severity", analysis::severity_word(pair.severity)},
                          {"similarity", analysis::float_json_number(pair.similarity)},
                          {"skill_a", skill_json(pair.skill_a)},
                          {"skill_b", skill_json(pair.skill_b)},
                          {"suggestion", pair.suggestion}});
    }
    // Both numbers are given because they can differ: `threshold` is what the user asked for,
    // `effective_floor` is what the search was run with.
    print_json_document({{"threshold", analysis::float_json_number(threshold)},
                         {"effective_floor", analysis::float_json_number(floor)},
                         {"total_pairs", pairs.size()},
                         {"pairs", std::move(listed)}});
}

// The labels are padded to ten characters, the length of "[CRITICAL]", so the scores after them
// line up. Medium leaves the switch to reach the final return, which also gives the function a
// value on every path.
std::string_view severity_label(analysis::DuplicateSeverity severity) {
    switch (severity) {
        case analysis::DuplicateSeverity::Critical: return "[CRITICAL]";
        case analysis::DuplicateSeverity::High: return "[HIGH]    ";
        case analysis::DuplicateSeverity::Medium: break;
    }
    return "[MEDIUM]  ";
}

// Goes from the most to the least severe and leaves out severities without a pair. With 2
// critical, 0 high and 1 medium pairs, the line holds the count 2, a comma and the count 1. The
// separator stays empty until a first part is written, so no comma leads the list.
std::string summary_line(const std::vector<DuplicatePair>& pairs) {
    std::string line = "Summary: ";
    std::string_view separator;
    for (const analysis::DuplicateSeverity severity :
         {analysis::DuplicateSeverity::Critical, analysis::DuplicateSeverity::High, analysis::DuplicateSeverity::Medium}) {
        const auto count = std::count_if(pairs.begin(), pairs.end(),
                                         [severity](const DuplicatePair& pair) { return pair.severity == severity; });
        if (count == 0) continue;
        line += std::string(separator) + std::to_string(count) + " " + analysis::severity_word(severity);
        separator = ", ";
    }
    return line;
}

// The count and the summary describe the listed pairs, after the limit was applied.
void print_pairs(const std::vector<DuplicatePair>& pairs) {
    // Without a pair there is nothing to summarise or to review.
    if (pairs.empty()) {
        output::print_line("No duplicate pairs found above threshold.");
        return;
    }
    output::print_line("Found " + std::to_string(pairs.size()) + " potential duplicate pairs");
    output::print_line("");
    for (const DuplicatePair& pair : pairs) {
        // The score has a fixed three decimals, so 0.91 appears as 0.910 and the ids start in the
        // same column for scores from 0 to 1.
        output::print_line(fmt::format("{}  {:.3f}  {}  \u2194  {}", severity_label(pair.severity), pair.similarity,
                                       pair.skill_a.id, pair.skill_b.id));
        output::print_line("  Suggestion: " + pair.suggestion);
        output::print_line("");
    }
    output::print_line(summary_line(pairs));
    output::print_line("Run 'plumewise skill remove <skill-id>' to remove a skill after review.");
}

}  // namespace

// Reads the index, derives the similarity floor, collects the pairs and prints them in one of two
// forms. An empty index ends the command early, as begin_analysis has then already told the user.
void analyze_duplicates_command(const AnalysisDuplicatesOptions& options) {
    const std::optional<AnalysisInput> input =
        begin_analysis(*options.context, options.scope, options.format, options.json);
    if (!input) return;
    // The severity filter acts through this floor: it is turned into a similarity and combined
    // with the threshold before the search, so no later step filters pairs by severity.
    const float floor =
        analysis::effective_floor(options.threshold, analysis::severity_floor(options.severity, options.threshold));
    // Kept out of JSON mode, where an extra line ahead of the document would stop the output from
    // parsing as JSON.
    if (!input->json) {
        output::print_line(fmt::format("Scanning {} skills for duplicates (threshold: {:.2f})...", input->rows.size(),
                                       options.threshold));
    }
    const std::vector<DuplicatePair> pairs = reported_pairs(input->rows, floor, options.limit);
    if (input->json) {
        print_json(options.threshold, floor, pairs);
    } else {
        print_pairs(pairs);
    }
}

}  // namespace plumewise::cli::analysis
