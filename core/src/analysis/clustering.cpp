// Built with -ffp-contract=off (see core/CMakeLists.txt), like the embedding arithmetic it
// builds on: the sums and means must come out the same to the last bit everywhere.

#include "plumewise/core/analysis/clustering.hpp"

#include <algorithm>
#include <stdexcept>

#include "plumewise/core/index/embedding_math.hpp"

namespace plumewise::core::analysis {

namespace {

using Vector = std::vector<float>;

// Seeds sit at evenly spaced positions of the input, with no randomness, so the same points in the
// same order start from the same centroids. Needs k > 0; with k no larger than the number of
// points the positions are all different.
std::vector<Vector> initial_centroids(const std::vector<Vector>& points, std::size_t k) {
    std::vector<Vector> centroids;
    centroids.reserve(k);
    for (std::size_t j = 0; j < k; ++j) {
        // Multiplying before dividing spreads the remainder over the whole input: 10 points and k
        // = 4 give positions 0, 2, 5 and 7, where a fixed step of 10 / 4 would stop at 6. The
        // centroid is a copy, so normalising it leaves the point as it was.
        Vector centroid = points[j * points.size() / k];
        index::normalize_embedding(centroid);
        centroids.push_back(std::move(centroid));
    }
    return centroids;
}

// Equal similarities, and comparisons with a value that is not a number, go to the later centroid.
std::size_t nearest_centroid(const Vector& point, const std::vector<Vector>& centroids) {
    std::size_t best = 0;
    float best_similarity = index::cosine_similarity(point, centroids[0]);
    for (std::size_t j = 1; j < centroids.size(); ++j) {
        const float similarity = index::cosine_similarity(point, centroids[j]);
        // Similarities 0.8, 0.8, 0.5 give index 1. Rewriting this as `similarity >=
        // best_similarity` would keep that result but change which centroid wins when either side
        // is not a number.
        if (!(best_similarity > similarity)) {
            best = j;
            best_similarity = similarity;
        }
    }
    return best;
}

// Adds (sign 1) or subtracts (sign -1) the point's components that both vectors have.
void accumulate(Vector& sum, const Vector& point, float sign) {
    const std::size_t shared = std::min(sum.size(), point.size());
    for (std::size_t d = 0; d < shared; ++d) sum[d] += sign * point[d];
}

// The point least similar to the centre of its cluster, the first on ties.
std::size_t farthest_point(const std::vector<Vector>& points, const std::vector<std::size_t>& assignment,
                           const std::vector<Vector>& centroids) {
    std::size_t farthest = 0;
    float lowest = index::cosine_similarity(points[0], centroids[assignment[0]]);
    for (std::size_t p = 1; p < points.size(); ++p) {
        const float similarity = index::cosine_similarity(points[p], centroids[assignment[p]]);
        // A similarity that is not a number never replaces the current choice, since the
        // comparison is then false.
        if (similarity < lowest) {
            farthest = p;
            lowest = similarity;
        }
    }
    return farthest;
}

// The means of the clusters of `assignment`, each empty cluster first given the point farthest
// from its centre, which moves in `assignment` too.
std::vector<Vector> recentred(const std::vector<Vector>& points, std::vector<std::size_t>& assignment,
                              const std::vector<Vector>& centroids, std::size_t dimension) {
    const std::size_t k = centroids.size();
    std::vector<Vector> sums(k, Vector(dimension, 0.0F));
    std::vector<std::size_t> counts(k, 0);
    for (std::size_t p = 0; p < points.size(); ++p) {
        ++counts[assignment[p]];
        accumulate(sums[assignment[p]], points[p], 1.0F);
    }
    // Runs after all points are counted, so an empty cluster is known for certain. Similarities
    // are taken against the previous centroids, and each move is recorded in `assignment` at once,
    // so the next empty cluster's search sees it.
    for (std::size_t c = 0; c < k; ++c) {
        if (counts[c] != 0) continue;
        const std::size_t moved = farthest_point(points, assignment, centroids);
        const std::size_t from = assignment[moved];
        if (counts[from] > 0) --counts[from];
        // The point must leave its old cluster's sum as well as its count, or that cluster's mean
        // would still be pulled towards it.
        accumulate(sums[from], points[moved], -1.0F);
        assignment[moved] = c;
        counts[c] = 1;
        sums[c] = points[moved];
    }
    for (std::size_t c = 0; c < k; ++c) {
        // A cluster of one is already its own mean, and a count of zero must not reach the
        // division.
        if (counts[c] > 1) {
            const float count = static_cast<float>(counts[c]);
            for (float& component : sums[c]) component /= count;
        }
        index::normalize_embedding(sums[c]);
    }
    return sums;
}

}  // namespace

// Alternates between assigning each point to its nearest centroid and recomputing the centroids,
// until an assignment repeats or `kMaxClusteringPasses` is reached. The check on k also rejects an
// empty `points`, which makes reading `points[0]` below valid.
Clustering cluster_embeddings(const std::vector<Vector>& points, std::size_t k) {
    if (k == 0 || k > points.size()) throw std::invalid_argument("cluster_embeddings needs 1 <= k <= points");
    const std::size_t dimension = points[0].size();
    Clustering result{.assignment = std::vector<std::size_t>(points.size(), 0),
                      .centroids = initial_centroids(points, k)};
    for (std::size_t pass = 0; pass < kMaxClusteringPasses; ++pass) {
        std::vector<std::size_t> assignment(points.size());
        for (std::size_t p = 0; p < points.size(); ++p) assignment[p] = nearest_centroid(points[p], result.centroids);
        // Compared with the assignment as `recentred` left it, including points moved into empty
        // clusters, not with the raw nearest-centroid result of the previous pass.
        if (assignment == result.assignment) break;
        result.assignment = std::move(assignment);
        result.centroids = recentred(points, result.assignment, result.centroids, dimension);
    }
    return result;
}

// True for no rows: `front()` is only reached from inside the predicate, which then never runs.
bool embeddings_share_length(const std::vector<index::IndexedSkillRow>& rows) {
    return std::all_of(rows.begin(), rows.end(), [&rows](const index::IndexedSkillRow& row) {
        return row.embedding.size() == rows.front().embedding.size();
    });
}

// Members refer to rows by position in `rows`, so the result is only meaningful beside that same
// list. A k of 0 or above the number of rows throws from `cluster_embeddings`.
std::vector<SkillCluster> build_clusters(const std::vector<index::IndexedSkillRow>& rows, std::size_t k) {
    std::vector<Vector> points;
    points.reserve(rows.size());
    for (const index::IndexedSkillRow& row : rows) points.push_back(row.embedding);
    const Clustering clustering = cluster_embeddings(points, k);

    std::vector<SkillCluster> clusters(k);
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t j = clustering.assignment[p];
        const float distance = 1.0F - index::cosine_similarity(points[p], clustering.centroids[j]);
        // Rounding can lift a similarity just above 1, which would give a tiny negative distance;
        // it becomes 0. So does a distance that is not a number, which would otherwise break the
        // ordering the sort below relies on.
        clusters[j].members.push_back({.row = p, .distance_to_centroid = distance > 0.0F ? distance : 0.0F});
    }
    for (SkillCluster& cluster : clusters) {
        // Stable, so members at equal distance stay in row order and the representative is the
        // earliest of the closest rows.
        std::stable_sort(cluster.members.begin(), cluster.members.end(), [](const auto& a, const auto& b) {
            return a.distance_to_centroid < b.distance_to_centroid;
        });
        if (!cluster.members.empty()) cluster.representative = rows[cluster.members.front().row].id;
    }
    return clusters;
}

}  // namespace plumewise::core::analysis
