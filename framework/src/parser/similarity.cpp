/*
 * Scores how alike two texts are by counting the characters they share at nearby positions, then
 * picks the best-scoring candidate for a mistyped or unknown word. Comparison is by byte and
 * case-sensitive, and nothing is kept between calls.
 */
#include "parser/similarity.hpp"

#include <algorithm>

namespace plumewise::framework::parser {

double jaro_similarity(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;

    // Equal characters pair up only within `reach` positions of each other. Two 6-byte texts give
    // window 3 and reach 2; the guard keeps window 0 from wrapping around as an unsigned number.
    const std::size_t window = std::max(a.size(), b.size()) / 2;
    const std::size_t reach = window > 0 ? window - 1 : 0;
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t from = i > reach ? i - reach : 0;
        const std::size_t to = std::min(b.size(), i + reach + 1);
        for (std::size_t j = from; j < to; ++j) {
            if (b_matched[j] || a[i] != b[j]) continue;
            a_matched[i] = b_matched[j] = true;
            ++matches;
            break;
        }
    }
    if (matches == 0) return 0.0;

    std::size_t transpositions = 0;
    // Walks the matched characters of both texts in order. Both sides hold the same number of
    // marks, so the inner search for the next mark in `b` stops before its end.
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++transpositions;
        ++j;
    }
    const double m = static_cast<double>(matches);
    // For "MARTHA" and "MARHTA", 6 matches and 2 out-of-order positions give (1 + 1 + 5/6) / 3,
    // about 0.944.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transpositions) / 2.0) / m) /
           3.0;
}

std::optional<std::string> closest_name(std::string_view word, const std::vector<std::string>& candidates) {
    constexpr double threshold = 0.7;
    const std::string* best = nullptr;
    // Starting at the threshold with a strict comparison rejects a score of exactly 0.7.
    double best_score = threshold;
    for (const std::string& candidate : candidates) {
        const double score = jaro_similarity(word, candidate);
        if (score > best_score) {
            best = &candidate;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace plumewise::framework::parser
