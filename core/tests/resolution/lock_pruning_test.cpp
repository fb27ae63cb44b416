/*
 * Builds small project locks, passes them with a list of ids to drop to
 * collect_affected_lock_entries, and compares what was removed and what the remaining lock says.
 * lock_of fills the input with wrong ownership values, so a correct depth, parent or required_by
 * in the result must have been recomputed. ownership turns the resulting entries into text lines,
 * which makes one comparison cover their order and their fields together. The cases cover shared
 * dependencies, several paths to one entry, entries without a root, and cycles.
 */
#include "plumewise/core/resolution/lock_pruning.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::resolution {
namespace {

using Ids = std::vector<std::string>;

/// A lock whose entries declare the given dependencies, with stale ownership fields that pruning
/// must overwrite wherever it recomputes them.
lock::ProjectLock lock_of(const std::vector<std::pair<std::string, Ids>>& entries, Ids roots) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    for (const auto& [id, dependencies] : entries) {
        lock::ProjectLockedSkillEntry entry;
        entry.id = id;
        entry.name = id;
        entry.dependencies = dependencies;
        // The three values below fit no entry in these tests, so one that survives shows up in the
        // ownership text as a field that was not recomputed.
        entry.depth = 9;
        entry.parent_skill = "stale";
        entry.required_by = {"stale"};
        lock.skills.push_back(entry);
    }
    lock.covered_roots = std::move(roots);
    return lock;
}

/// "id depth=N parent=P required_by=a,b" per entry, in lock order.
Ids ownership(const lock::ProjectLock& lock) {
    Ids lines;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
        // A missing parent prints as "-" and an empty required_by as nothing after the equals
        // sign, so a cleared field differs visibly from a stale one.
        std::string line = entry.id + " depth=" + std::to_string(entry.depth) +
                           " parent=" + entry.parent_skill.value_or("-") + " required_by=";
        for (std::size_t i = 0; i < entry.required_by.size(); ++i) {
            line += (i == 0 ? "" : ",") + entry.required_by[i];
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(LockPruning, KeepsWhatAnotherRootStillNeeds) {
    const lock::ProjectLock lock = lock_of(
        {{"old", {"shared", "only-old"}}, {"only-old", {"deep"}}, {"deep", {}}, {"shared", {}}, {"kept", {"shared"}}},
        {"old", "kept"});

    // Both roots need "shared". Dropping "old" takes "only-old" and, through it, "deep", while
    // "shared" is still reached from "kept" and has to stay.
    const AffectedLockEntries affected = collect_affected_lock_entries(lock, {"old"});

    EXPECT_EQ(affected.removed, (Ids{"old", "only-old", "deep"})) << "in lock order";
    EXPECT_EQ(affected.lock.covered_roots, Ids{"kept"});
    EXPECT_EQ(ownership(affected.lock),
              (Ids{"shared depth=1 parent=kept required_by=kept", "kept depth=0 parent=- required_by="}));
    EXPECT_EQ(affected.lock.metadata, lock.metadata);
}

TEST(LockPruning, GivesEachEntryItsShortestDistanceFromARoot) {
    // "tool" is two steps from r1 by way of "mid" but one step from r2, so its depth must be 1
    // whichever root is walked first.
    const lock::ProjectLock lock = lock_of({{"r1", {"mid"}}, {"mid", {"tool"}}, {"r2", {"tool"}}, {"tool", {}}}, {"r1", "r2"});

    // Dropping no id removes nothing, yet the ownership fields are still recomputed.
    const AffectedLockEntries affected = collect_affected_lock_entries(lock, {});

    EXPECT_EQ(affected.removed, Ids{});
    // The parent is the first name in required_by, not the entry on the shortest path: "tool" has
    // depth 1 through r2 and still names "mid".
    EXPECT_EQ(ownership(affected.lock),
              (Ids{"r1 depth=0 parent=- required_by=", "mid depth=1 parent=r1 required_by=r1",
                   "r2 depth=0 parent=- required_by=", "tool depth=1 parent=mid required_by=mid,r2"}));
}

TEST(LockPruning, DroppingAnIdThatIsNoRootRemovesWhatOnlyItReaches) {
    // "loose" was left over by an earlier change; no covered root reaches it.
    const lock::ProjectLock lock =
        lock_of({{"root", {"used"}}, {"used", {}}, {"loose", {"helper", "used"}}, {"helper", {}}}, {"root"});

    // "used" is reached from "loose" as well as from the root, so it stays, and "loose" must
    // vanish from its required_by.
    const AffectedLockEntries affected = collect_affected_lock_entries(lock, {"loose"});

    EXPECT_EQ(affected.removed, (Ids{"loose", "helper"}));
    EXPECT_EQ(affected.lock.covered_roots, Ids{"root"});
    EXPECT_EQ(ownership(affected.lock),
              (Ids{"root depth=0 parent=- required_by=", "used depth=1 parent=root required_by=root"}));
}

TEST(LockPruning, CyclesInTheLockEndEveryWalk) {
    const lock::ProjectLock lock = lock_of({{"gone", {"a"}},
                                      {"a", {"b"}},
                                      {"b", {"a"}},
                                      {"root", {"c"}},
                                      {"c", {"d"}},
                                      {"d", {"c"}},
                                      {"unreached", {}}},
                                     {"gone", "root"});

    // Each side holds a two-entry cycle, a with b and c with d, so both the removal walk and the
    // depth walk must remember where they have been.
    const AffectedLockEntries affected = collect_affected_lock_entries(lock, {"gone"});

    EXPECT_EQ(affected.removed, (Ids{"gone", "a", "b"}));
    // "c" lists "d" before "root" although the lock has them the other way round: required_by is
    // in id order. "unreached" keeps depth 9 but loses its stale parent and required_by.
    EXPECT_EQ(ownership(affected.lock), (Ids{"root depth=0 parent=- required_by=",
                                             "c depth=1 parent=d required_by=d,root",
                                             "d depth=2 parent=c required_by=c",
                                             "unreached depth=9 parent=- required_by="}))
        << "an entry no root reaches keeps its depth";
}

}  // namespace
}  // namespace plumewise::core::resolution
