/*
 * Checks which skills a global removal takes away and which it refuses, using one small in-memory
 * lock, so the cases need no project on disk. One helper builds the lock with a chosen set of
 * roots, another the expected plan. The first test compares whole plans, and the second turns each
 * thrown error into text and compares the full message.
 */
#include "plumewise/core/project_apply/global_removal.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

namespace plumewise::core::project_apply {
namespace {

using core::test::service_error_text;
using Ids = std::vector<std::string>;

/// Roots r1 and r2 share s; only r1 reaches only1; x is installed but no root reaches it, and it
/// alone reaches y.
lock::GlobalLock global_lock(const Ids& roots = {"r1", "r2"}) {
    lock::GlobalLock lock = lock::GlobalLock::create();
    lock.covered_roots = roots;
    const auto add = [&](const std::string& id, Ids dependencies) {
        lock.skills.push_back({.id = id,
                               .name = id,
                               .origin = model::RepositoryOrigin{"main", id, std::nullopt},
                               .resolved = {},
                               .dependencies = std::move(dependencies),
                               .groups = {},
                               .installed_at = {},
                               .last_checked_at = std::nullopt,
                               .last_updated_at = std::nullopt});
    };
    add("r1", {"only1", "s"});
    add("r2", {"s"});
    add("s", {});
    add("only1", {});
    add("x", {"y"});
    add("y", {});
    return lock;
}

// `leaving` fills both the lock and the folder removals, so a plan that drops a record but not its
// folder fails the comparison. It is copied, since it is read twice.
ProjectRemovalPlan removal(Ids roots, Ids leaving, Ids retained, Ids unlocked, Ids retained_roots) {
    return {.manifest_removals = std::move(roots),
            .lock_removals = leaving,
            .folder_removals = leaving,
            .retained = std::move(retained),
            .unlocked = std::move(unlocked),
            .retained_roots = std::move(retained_roots)};
}

TEST(GlobalRemoval, PlansWhatLeavesTheGlobalLock) {
    struct Case {
        const char* name;
        Ids requested;
        ProjectRemovalPlan expected;
    };
    // r1 reaches only1 and s, but r2 still needs s, so only r1 and only1 leave. Expected ids are
    // sorted: asking for r2, r1 gives r1, r2. x is no root, so it brings no manifest removal, yet
    // it takes y along.
    const Case cases[] = {
        {"root sharing a dependency", {"r1"}, removal({"r1"}, {"only1", "r1"}, {"s"}, {}, {"r2"})},
        {"every root", {"r2", "r1"}, removal({"r1", "r2"}, {"only1", "r1", "r2", "s"}, {}, {}, {})},
        {"not installed", {"ghost"}, removal({}, {}, {}, {"ghost"}, {"r1", "r2"})},
        {"installed but unreached", {"x"}, removal({}, {"x", "y"}, {}, {}, {"r1", "r2"})},
    };
    for (const Case& c : cases) EXPECT_EQ(plan_global_skill_removal(global_lock(), c.requested), c.expected) << c.name;

    // The record of r2 is still in the lock but is not a root here, so its dependency on s keeps
    // nothing.
    const ProjectRemovalPlan only_root = plan_global_skill_removal(global_lock({"r1"}), Ids{"r1"});
    EXPECT_EQ(only_root.lock_removals, (Ids{"only1", "r1", "s"}));
    EXPECT_TRUE(only_root.retained_roots.empty());
}

TEST(GlobalRemoval, RefusesWhatARootStillNeedsAndInvalidIds) {
    const auto error = [](const Ids& requested) {
        return service_error_text([&] { plan_global_skill_removal(global_lock(), requested); });
    };
    EXPECT_EQ(error({"s"}), "Invalid operation: Global skill 's' is required by retained root(s): r1, r2");
    // Naming r1 in the same request does not free only1.
    EXPECT_EQ(error({"r1", "only1"}), "Invalid operation: Global skill 'only1' is required by retained root(s): r1");
    // One empty id fails the whole request, even next to a valid one.
    EXPECT_EQ(error({"r1", ""}), "Validation error: Skill ID cannot be empty");
}

}  // namespace
}  // namespace plumewise::core::project_apply
