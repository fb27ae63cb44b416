#pragma once

// The fixed orders that make listings and plans deterministic. Each is a strict ordering of the
// keys a listing's records give; sort_listing applies one with a stable sort, so records with
// equal keys keep their previous order. Texts compare byte by byte (a prefix first), never by
// locale.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plumewise::cli::listing {

/// A record of a skill plan: larger ordering numbers first, then the skill identifier.
struct InstallPlanKey {
    std::uint32_t ordering = 0;
    std::string_view skill_id;
};
bool install_plan_before(const InstallPlanKey& a, const InstallPlanKey& b);

/// A reported duplicate pair: higher similarity first, then its first skill's identifier. A
/// similarity that is not a number ranks below every number, so the order stays strict.
struct DuplicatePairKey {
    float similarity = 0.0F;
    std::string_view first_skill;
};
bool duplicate_pair_before(const DuplicatePairKey& a, const DuplicatePairKey& b);

/// A reported cluster: more members first, then its representative skill's identifier.
struct ClusterKey {
    std::size_t size = 0;
    std::string_view representative;
};
bool cluster_before(const ClusterKey& a, const ClusterKey& b);

/// Stable-sorts `records` by `before` over the keys `key_of` gives.
template <typename Record, typename KeyOf, typename Key>
void sort_listing(std::vector<Record>& records, KeyOf key_of, bool (*before)(const Key&, const Key&)) {
    std::stable_sort(records.begin(), records.end(),
                     [&](const Record& a, const Record& b) { return before(key_of(a), key_of(b)); });
}

}  // namespace plumewise::cli::listing
