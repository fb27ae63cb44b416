/*
 * Compares a bundle's lock entry with the members of a new release and checks the resulting list
 * of changes and list of retained members. A single table supplies both sides; the loop builds a
 * lock entry from one and a member map keyed by id from the other, then compares the whole result.
 */
#include "plumewise/core/bundles/bundle_update_changes.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::bundles {
namespace {

// The two pairs differ in both the current and the legacy form, so a member moved from one to the
// other matches in neither.
const DigestPair kOld{"sha256-tree-v2:" + std::string(64, 'a'), std::string(64, 'b')};
const DigestPair kNew{"sha256-tree-v2:" + std::string(64, 'c'), std::string(64, 'd')};

BundleMemberSource member(const std::string& id, const DigestPair& digests, bool overridable) {
    return {.id = id, .path = id, .digests = digests, .overridable = overridable};
}

TEST(BundleUpdateChanges, NamesEachChangedMemberOnceAndSortsTheEntriesByBytes) {
    struct Case {
        const char* name;
        std::vector<lock::ProjectLockedBundleMember> installed;
        std::vector<BundleMemberSource> release;
        BundleUpdateChanges expected;
    };
    // In the large case beta has a new digest and is replaced, policy keeps its digest but becomes
    // overridable, gone is missing from the release and lint is new. zeta changes in digest and
    // policy yet appears once, as a replacement.
    const std::vector<Case> cases = {
        {"the same release", {{"a", kOld.current, false}}, {member("a", kOld, false)}, {{}, {"a"}}},
        {"a legacy record of the same content",
         {{"a", kOld.legacy, false}},
         {member("a", kOld, false)},
         {{}, {"a"}}},
        {"every kind, sorted as bytes, retained in installed order",
         {{"zeta", kOld.current, false}, {"policy", kOld.current, false}, {"gone", kOld.current, true},
          {"beta", kOld.current, true}, {"kept", kOld.current, true}},
         {member("beta", kNew, true), member("kept", kOld, true), member("lint", kNew, false),
          member("policy", kOld, true), member("zeta", kNew, true)},
         {{"add lint", "change policy policy", "remove gone", "replace beta", "replace zeta"}, {"kept"}}},
        {"new content under a new policy is a replacement", {{"a", kOld.current, false}}, {member("a", kNew, true)},
         {{"replace a"}, {}}},
    };
    for (const Case& c : cases) {
        lock::ProjectLockedBundleEntry installed{.id = "team", .version = "1.0.0", .artifact = "", .digest = "",
                                                 .members = c.installed};
        BundleMembers release;
        for (const BundleMemberSource& source : c.release) release.emplace(source.id, source);
        EXPECT_EQ(collect_bundle_update_changes(installed, release), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
