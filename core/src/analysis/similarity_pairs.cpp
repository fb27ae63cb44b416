/*
 * Scores each skill's embedding against every other row and keeps, per skill, the neighbours that
 * reach the selection's threshold, best first. There is one pair per input row, in row order, so a
 * skill without neighbours still appears, with an empty list.
 */
#include "plumewise/core/analysis/similarity_pairs.hpp"

#include <algorithm>

#include "plumewise/core/analysis/skill_values.hpp"
#include "plumewise/core/index/embedding_math.hpp"

namespace plumewise::core::analysis {

std::vector<SimilarityPair> build_similarity_pairs(const std::vector<index::IndexedSkillRow>& rows,
                                                   const NeighbourSelection& selection) {
    std::vector<SimilarityPair> pairs;
    pairs.reserve(rows.size());
    for (const index::IndexedSkillRow& row : rows) {
        SimilarityPair pair{.skill_id = row.id, .name = skill_display_name(row.frontmatter), .similar_skills = {}};
        for (const index::IndexedSkillRow& other : rows) {
            // Ids are compared, not positions, so two rows sharing an id never become each other's
            // neighbours.
            if (other.id == row.id) continue;
            const float score = index::cosine_similarity(row.embedding, other.embedding);
            // A score that is not a number fails the comparison and is never kept.
            if (score >= selection.threshold) pair.similar_skills.emplace_back(other.id, score);
        }
        // Ties keep row order because the sort is stable, and sorting has to precede the cut. With
        // limit 2, scores 0.7, 0.9, 0.7 become 0.9 and the first 0.7.
        std::stable_sort(pair.similar_skills.begin(), pair.similar_skills.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (!selection.full && pair.similar_skills.size() > selection.limit) {
            pair.similar_skills.resize(static_cast<std::size_t>(selection.limit));
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

}  // namespace plumewise::core::analysis
