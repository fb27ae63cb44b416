/*
 * Checks the walks over skill dependency lists: which ids a root reaches, which ids count as a
 * project's roots, and which roots need a given id. The locks are built in memory, turned into
 * dependency lists by the view functions, and handed to the closure functions, so no lock file
 * takes part.
 */
#include "plumewise/core/lock/root_closure.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/lock/dependency_view.hpp"

namespace plumewise::core::lock {
namespace {

using Ids = std::vector<std::string>;

ProjectLockedSkillEntry entry(std::string id, Ids dependencies, std::uint32_t depth = 1) {
    return {.id = std::move(id), .name = "n", .dependencies = std::move(dependencies), .depth = depth};
}

TEST(RootClosure, FollowsDependencyListsThroughCyclesAndUnknownIds) {
    ProjectLock lock;
    lock.skills = {entry("a", {"b"}), entry("b", {"c", "a"}), entry("c", {"gone"}), entry("d", {})};
    const ProjectDependencyView view = dependency_map(lock);
    const Ids roots = {"a"};
    // From a the walk adds b, then c, then gone; b also leads back to a, which must not restart
    // the walk. The id gone stays in the result although no entry has it, and d is left out
    // because nothing reached names it.
    EXPECT_EQ(dependency_closure(view.dependencies, roots), (std::set<std::string>{"a", "b", "c", "gone"}));
    EXPECT_EQ(dependency_closure(view.dependencies, Ids{"x"}), (std::set<std::string>{"x"}));
}

TEST(RootClosure, ProjectRootsAreManifestIdsWithCoveredRootsOrElseTopLevelEntries) {
    ProjectLock lock;
    lock.skills = {entry("top", {}, 0), entry("dep", {}, 1)};
    EXPECT_EQ(project_roots(lock, Ids{"declared", "top"}), (Ids{"declared", "top"}));
    lock.covered_roots = {"covered"};
    // Here top drops out although its entry has depth 0: once covered roots are present, entries
    // are no longer picked by depth.
    EXPECT_EQ(project_roots(lock, Ids{"declared"}), (Ids{"covered", "declared"}));
}

TEST(RootClosure, NamesEveryRootThatReachesASkillInOrder) {
    ProjectLock lock;
    lock.skills = {entry("web", {"util"}), entry("cli", {"util", "args"}), entry("util", {})};
    const ProjectDependencyView view = dependency_map(lock);
    const auto owners = roots_requiring_each(view.dependencies, Ids{"web", "cli", "lone"});
    // The owners come back sorted, cli before web, although web is the first root passed.
    EXPECT_EQ(owners.at("util"), (Ids{"cli", "web"}));
    EXPECT_EQ(owners.at("args"), (Ids{"cli"}));
    EXPECT_EQ(owners.at("lone"), (Ids{"lone"}));
    // The five keys are util, args and the three roots, since a root also owns itself.
    EXPECT_EQ(owners.size(), 5u);
}

TEST(RootClosure, GlobalListsComeFromTheEntries) {
    GlobalLock lock;
    lock.skills = {{.id = "a", .name = "n", .dependencies = {"b"}}, {.id = "b", .name = "n", .dependencies = {}}};
    EXPECT_EQ(dependency_closure(global_dependency_lists(lock), Ids{"a"}), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace plumewise::core::lock
