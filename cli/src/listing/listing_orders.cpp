/*
 * Sorting rules for three listings. Each compares a main key with larger values first and settles
 * ties by ascending skill identifier, so the order does not depend on input order.
 */
#include "plumewise/cli/listing/listing_orders.hpp"

#include <cmath>

namespace plumewise::cli::listing {

bool install_plan_before(const InstallPlanKey& a, const InstallPlanKey& b) {
    if (a.ordering != b.ordering) return a.ordering > b.ordering;
    return a.skill_id < b.skill_id;
}

bool duplicate_pair_before(const DuplicatePairKey& a, const DuplicatePairKey& b) {
    // NaN compares unequal even to itself, so it is ranked explicitly: numbers come before NaN,
    // and two NaN pairs are ordered by first_skill alone.
    const bool a_number = !std::isnan(a.similarity);
    const bool b_number = !std::isnan(b.similarity);
    if (a_number != b_number) return a_number;
    if (a_number && a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.first_skill < b.first_skill;
}

bool cluster_before(const ClusterKey& a, const ClusterKey& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.representative < b.representative;
}

}  // namespace plumewise::cli::listing
