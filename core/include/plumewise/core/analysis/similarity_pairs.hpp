#pragma once

// Each indexed skill with the skills most similar to it, best first.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::analysis {

struct SimilarityPair {
    std::string skill_id;
    std::string name;
    std::vector<std::pair<std::string, float>> similar_skills;  ///< neighbour id and score
};

struct NeighbourSelection {
    float threshold = 0.0F;
    std::uint64_t limit = 10;
    bool full = false;  ///< every neighbour, whatever the limit
};

/// One record per row, in row order. A row's neighbours are the other rows (by id) whose score
/// reaches the threshold, best first with equal scores in row order, at most `limit` unless full.
/// Every ordered pair is scored, so each similarity is computed once from each side.
std::vector<SimilarityPair> build_similarity_pairs(const std::vector<index::IndexedSkillRow>& rows,
                                                   const NeighbourSelection& selection);

}  // namespace plumewise::core::analysis
