/*
 * Checks three listing orders, each made of a key function and a comparison handed to
 * sort_listing. The key function picks the fields that matter from a record, so the test records
 * can be plain local structs. In all three, the larger number comes first and ties go to the
 * smaller text.
 */
#include "plumewise/cli/listing/listing_orders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace plumewise::cli::listing {
namespace {

using Ids = std::vector<std::string>;

struct PlanRecord {
    std::uint32_t ordering;
    std::string id;
};

TEST(ListingOrders, InstallPlanPutsLargerNumbersFirstThenIdentifiers) {
    struct Case {
        std::vector<PlanRecord> records;
        Ids expected;
    };
    // "alp" precedes "alpha" because a prefix sorts first. 4294967295 is the largest 32-bit
    // unsigned value and must still rank above 0, which a comparison by signed difference would
    // get wrong.
    const std::vector<Case> cases = {
        {{{2, "a"}, {5, "b"}}, {"b", "a"}},
        {{{3, "zeta"}, {3, "alpha"}, {3, "alp"}}, {"alp", "alpha", "zeta"}},
        {{{0, "b"}, {4294967295U, "c"}, {0, "a"}}, {"c", "a", "b"}},
        // Byte order: upper case before lower case, never locale collation.
        {{{1, "b"}, {1, "B"}, {1, "\xc3\xa9"}}, {"B", "b", "\xc3\xa9"}},
    };
    // The case is copied because sort_listing reorders the records in place and the table is
    // const.
    for (Case c : cases) {
        sort_listing(c.records, [](const PlanRecord& r) { return InstallPlanKey{r.ordering, r.id}; },
                     install_plan_before);
        Ids ids;
        for (const PlanRecord& record : c.records) ids.push_back(record.id);
        EXPECT_EQ(ids, c.expected);
    }
}

// label takes no part in the key; it only tells apart records whose keys are equal.
struct PairRecord {
    float similarity;
    std::string first;
    std::string label;
};

TEST(ListingOrders, DuplicatePairsRankBySimilarityThenFirstSkillWithNotANumberLast) {
    // Every < or > comparison with NaN is false, so it would seem equal to all numbers and break
    // the ordering a sort relies on. It needs a fixed place at the end, where the two NaN records
    // are then ordered by first skill.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<PairRecord> records = {
        {0.91F, "c", "c-91"}, {nan, "a", "a-nan"}, {0.9F, "b", "b-90"}, {0.95F, "d", "d-95"},
        {0.9F, "a", "a-90"},  {nan, "0", "0-nan"}, {0.9F, "a", "a-90-second"},
    };
    sort_listing(records, [](const PairRecord& r) { return DuplicatePairKey{r.similarity, r.first}; },
                 duplicate_pair_before);
    Ids labels;
    for (const PairRecord& record : records) labels.push_back(record.label);
    // Equal keys keep their given order.
    EXPECT_EQ(labels, (Ids{"d-95", "c-91", "a-90", "a-90-second", "b-90", "0-nan", "a-nan"}));
}

struct ClusterRecord {
    std::size_t size;
    std::string representative;
};

TEST(ListingOrders, ClustersRankBySizeThenRepresentative) {
    // The two clusters of size 3 are given as beta, alpha, so the expected alpha, beta shows that
    // the representative decides the tie.
    std::vector<ClusterRecord> clusters = {{3, "beta"}, {1, "aaa"}, {3, "alpha"}, {4, "zed"}};
    sort_listing(clusters, [](const ClusterRecord& c) { return ClusterKey{c.size, c.representative}; },
                 cluster_before);
    Ids order;
    for (const ClusterRecord& cluster : clusters) order.push_back(cluster.representative);
    EXPECT_EQ(order, (Ids{"zed", "alpha", "beta", "aaa"}));
}

}  // namespace
}  // namespace plumewise::cli::listing
