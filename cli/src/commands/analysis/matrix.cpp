// analysis matrix: each indexed skill with its most similar skills, as JSON records or as a
// square table of scores.

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "commands/analysis/declarations.hpp"
#include "commands/analysis/input.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/analysis/similarity_pairs.hpp"
#include "plumewise/core/analysis/skill_values.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::analysis {

namespace {

using core::analysis::SimilarityPair;
using foundation::text::count_characters;

// The first size that gets the longer announcement: 50 skills still get the short one.
constexpr std::size_t kLargeCollection = 51;
// Counted in characters, without the two dots that column_label appends.
constexpr std::size_t kLabelCharacters = 15;
// Wide enough for a score such as "0.873", which takes five characters.
constexpr std::size_t kMinimumColumnWidth = 5;

// Text mode calls this before the pairs are built, so the user sees the notice while the work
// runs.
void announce(std::size_t skills) {
    if (skills < kLargeCollection) {
        output::print_line(fmt::format("Calculating pairwise similarities for {} skills...", skills));
        return;
    }
    // Each unordered pair counts once: 51 skills give 51 * 50 / 2 = 1275 comparisons.
    output::print_line(fmt::format("Calculating {} pairwise comparisons for {} skills...", skills * (skills - 1) / 2, skills));
    output::print_line("This may take a moment for large skill collections.");
}

// The pointers are borrowed from the caller's vector of pairs, which must outlive the call.
void print_json(const std::vector<const SimilarityPair*>& shown) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const SimilarityPair* pair : shown) {
        nlohmann::ordered_json neighbours = nlohmann::ordered_json::array();
        for (const auto& [id, score] : pair->similar_skills) {
            // Each neighbour becomes a two-element array of id and score, not an object; the
            // records below are objects because their entries are key and value lists.
            neighbours.push_back({id, core::analysis::float_json_number(score)});
        }
        records.push_back({{"skill_id", pair->skill_id}, {"name", pair->name}, {"similar_skills", std::move(neighbours)}});
    }
    print_json_document(records);
}

// Padding counts characters while widths count bytes, so a label with characters of several
// bytes gets more blanks than its visible length needs.
std::string blanks_for(std::string_view text, std::size_t width) {
    // The comparison guards the unsigned subtraction: a text longer than the width gets no blanks
    // instead of wrapping to a huge count.
    const std::size_t characters = count_characters(text);
    return std::string(width > characters ? width - characters : 0, ' ');
}
std::string right_aligned(std::string_view text, std::size_t width) { return blanks_for(text, width) + std::string(text); }
std::string left_aligned(std::string_view text, std::size_t width) { return std::string(text) + blanks_for(text, width); }

// An id of up to 15 characters stays whole. One of 16 keeps its first 15 and gains "..", so it
// ends up 17 characters long. Two long ids with the same beginning can share a label, which is why
// the scores are looked up by full id.
std::string column_label(const std::string& id) {
    if (count_characters(id) <= kLabelCharacters) return id;
    return std::string(foundation::text::leading_characters(id, kLabelCharacters)) + "..";
}

// The dash takes several bytes but shows as one character, so the padding is worked out by hand. A
// width of 5 gives two blanks on both sides; a width of 6 gives two before and three after. The
// width must be at least 1, which kMinimumColumnWidth ensures.
std::string diagonal_cell(std::size_t width) {
    const std::size_t before = (width - 1) / 2;
    return std::string(before, ' ') + "\u2014" + std::string(width - 1 - before, ' ');
}

// The scores of every record and neighbour, under "a|b" and "b|a".
std::unordered_map<std::string, float> recorded_scores(const std::vector<SimilarityPair>& pairs) {
    std::unordered_map<std::string, float> scores;
    for (const SimilarityPair& pair : pairs) {
        for (const auto& [id, score] : pair.similar_skills) {
            // Stored in both directions because neighbour lists can be one-sided: with a limit, b
            // may be among the top skills of a while a is missing from the list of b. Both cells
            // of the table then still find the score.
            scores[pair.skill_id + "|" + id] = score;
            scores[id + "|" + pair.skill_id] = score;
        }
    }
    return scores;
}

// Rows and columns are the shown skills in the same order, but the scores are gathered from all
// pairs. Row labels are full ids, column labels the shortened ones.
std::string table_text(const std::vector<SimilarityPair>& pairs, const std::vector<const SimilarityPair*>& shown) {
    const std::unordered_map<std::string, float> scores = recorded_scores(pairs);
    std::vector<std::string> labels;
    std::vector<std::size_t> widths;
    std::size_t row_label_width = 0;
    for (const SimilarityPair* pair : shown) {
        labels.push_back(column_label(pair->skill_id));
        // A column is as wide as its label but never narrower than a score: the label "abc" gets
        // 5, an eight-letter one gets 8.
        widths.push_back(std::max(labels.back().size(), kMinimumColumnWidth));
        row_label_width = std::max(row_label_width, pair->skill_id.size());
    }

    std::string text = "\n" + std::string(row_label_width, ' ');
    // The two leading blanks match the ones put before each cell below, which keeps headers above
    // their columns.
    for (std::size_t c = 0; c < shown.size(); ++c) text += "  " + right_aligned(labels[c], widths[c]);
    text += "\n";
    for (const SimilarityPair* row : shown) {
        text += left_aligned(row->skill_id, row_label_width);
        for (std::size_t c = 0; c < shown.size(); ++c) {
            text += "  ";
            if (row->skill_id == shown[c]->skill_id) {
                text += diagonal_cell(widths[c]);
                continue;
            }
            // A pair without a recorded score, for instance one the threshold or limit left out,
            // becomes a blank cell of full width, so the columns after it stay in place.
            const auto score = scores.find(row->skill_id + "|" + shown[c]->skill_id);
            text += score == scores.end() ? std::string(widths[c], ' ')
                                          : right_aligned(fmt::format("{:.3f}", score->second), widths[c]);
        }
        text += "\n";
    }
    return text;
}

// Written in one piece, without a line end of its own.
void print_table(const std::vector<SimilarityPair>& pairs, const std::vector<const SimilarityPair*>& shown,
                 float threshold) {
    const std::string rule(80, '=');
    const std::string title =
        threshold > 0.0F ? fmt::format("Similarity Matrix (threshold: {:.2f})", threshold) : "Similarity Matrix";
    std::string text = "\n" + rule + "\n" + title + "\n" + rule + "\n";
    if (shown.empty()) {
        text += fmt::format("\n  No skills with similarity >= {:.2f} found.\n\n", threshold) + rule + "\n";
    } else {
        text += table_text(pairs, shown) + "\n" + rule + "\n";
    }
    output::print_text(text);
}

}  // namespace

// Builds the neighbour lists, picks the skills to show and prints them as JSON or as a table. The
// same records serve both forms; only the table also needs the full list, for its score lookup.
void analyze_matrix_command(const AnalysisMatrixOptions& options) {
    const std::optional<AnalysisInput> input =
        begin_analysis(*options.context, options.scope, options.format, options.json);
    if (!input) return;
    if (!input->json) announce(input->rows.size());

    const std::vector<SimilarityPair> pairs = core::analysis::build_similarity_pairs(
        input->rows, {.threshold = options.threshold, .limit = options.limit, .full = options.full});
    // Above a threshold only the skills with a neighbour are shown.
    std::vector<const SimilarityPair*> shown;
    for (const SimilarityPair& pair : pairs) {
        // With a threshold of 0 every skill stays, even one without neighbours. The pointers refer
        // to elements of `pairs`, so that vector must not grow or move until printing is done.
        if (!(options.threshold > 0.0F) || !pair.similar_skills.empty()) shown.push_back(&pair);
    }
    if (input->json) {
        print_json(shown);
    } else {
        print_table(pairs, shown, options.threshold);
    }
}

}  // namespace plumewise::cli::analysis
