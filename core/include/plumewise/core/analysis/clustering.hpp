#pragma once

// Groups embeddings by k-means on cosine similarity, deterministically: fixed initial centroids,
// ties to the later centroid, empty clusters refilled, at most 100 passes.

#include <cstddef>
#include <string>
#include <vector>

#include "plumewise/core/index/vector_index_service.hpp"

namespace plumewise::core::analysis {

inline constexpr std::size_t kMaxClusteringPasses = 100;

struct Clustering {
    std::vector<std::size_t> assignment;      ///< the cluster of each point
    std::vector<std::vector<float>> centroids;  ///< k normalised centres
};

/// Clusters `points` into `k` groups, 1 <= k <= points.size() (std::invalid_argument otherwise).
/// The dimension is the first point's length: sums take no component beyond it, so a longer
/// point adds only its first components.
Clustering cluster_embeddings(const std::vector<std::vector<float>>& points, std::size_t k);

struct ClusterMember {
    std::size_t row = 0;  ///< position among the rows given to build_clusters
    float distance_to_centroid = 0;
};

struct SkillCluster {
    std::vector<ClusterMember> members;  ///< nearest first
    std::string representative;          ///< the nearest member's id; empty without members
};

/// Whether every row's embedding has the first row's length.
bool embeddings_share_length(const std::vector<index::IndexedSkillRow>& rows);

/// Clusters the rows' embeddings into `k` groups and returns cluster j at position j: members in
/// row order sorted by distance (1 - cosine to the centre, 0 when not above 0), stable.
std::vector<SkillCluster> build_clusters(const std::vector<index::IndexedSkillRow>& rows, std::size_t k);

}  // namespace plumewise::core::analysis
