#include "plumewise/core/analysis/clustering.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace plumewise::core::analysis {
namespace {

using Points = std::vector<std::vector<float>>;

TEST(ClusterEmbeddings, FollowsTheFixedProcedure) {
    const float half = 1.0F / std::sqrt(2.0F);
    struct Case {
        const char* name;
        Points points;
        std::size_t k;
        std::vector<std::size_t> assignment;
        Points centroids;
    };
    const Case cases[] = {
        // The last point is as close to both centres and goes to the later one.
        {"tie", {{1, 0}, {0, 1}, {1, 1}}, 2, {0, 1, 1}, {{1, 0}, {0.5F / std::sqrt(1.25F), 1.0F / std::sqrt(1.25F)}}},
        // One cluster stops at once: the centre stays the first point, not the mean.
        {"one cluster", {{2, 0}, {0, 1}, {0, 3}}, 1, {0, 0, 0}, {{1, 0}}},
        // Both starting centres are the same; everything ties into cluster 1, and cluster 0
        // takes the point farthest from its centre.
        {"empty cluster", {{1, 0}, {1, 0}, {0, 1}}, 2, {1, 1, 0}, {{0, 1}, {1, 0}}},
        // Identical points swap back and forth for good; the passes stop at the limit with the
        // refilled cluster.
        {"pass limit", {{1, 1}, {1, 1}}, 2, {0, 1}, {{half, half}, {half, half}}},
        // A later point longer than the first adds only the first components to its sum.
        {"longer point", {{1, 0}, {0, 1, 5}}, 2, {0, 1}, {{1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        const Clustering result = cluster_embeddings(c.points, c.k);
        EXPECT_EQ(result.assignment, c.assignment) << c.name;
        ASSERT_EQ(result.centroids.size(), c.centroids.size()) << c.name;
        for (std::size_t j = 0; j < c.centroids.size(); ++j) {
            ASSERT_EQ(result.centroids[j].size(), c.centroids[j].size()) << c.name << " centroid " << j;
            for (std::size_t d = 0; d < c.centroids[j].size(); ++d) {
                EXPECT_FLOAT_EQ(result.centroids[j][d], c.centroids[j][d]) << c.name << " centroid " << j;
            }
        }
    }
}

TEST(ClusterEmbeddings, RefusesACountOfClustersOutsideOneToThePoints) {
    EXPECT_THROW(cluster_embeddings({{1, 0}}, 0), std::invalid_argument);
    EXPECT_THROW(cluster_embeddings({{1, 0}}, 2), std::invalid_argument);
    EXPECT_THROW(cluster_embeddings({}, 1), std::invalid_argument);
}

}  // namespace
}  // namespace plumewise::core::analysis
