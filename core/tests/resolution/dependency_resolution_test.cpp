/*
 * Runs resolve_dependencies against a scripted installer that stands in for real installs and logs
 * the calls it gets. A test offers skills with the dependencies they need, sets the lock and
 * offline state on the fixture, then resolves a list of roots. What comes back is compared as
 * text: the selection flattened to lines, the installer's call log, or the error message. The
 * fixture's state is read at the moment of the resolve call, so it has to be set first. Tests that
 * loop over cases build a new installer per pass, which keeps one case's calls out of the next.
 */
#include "plumewise/core/resolution/dependency_resolution.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../model/service_error_text.hpp"
#include "scripted_installer.hpp"

namespace plumewise::core::resolution {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using test::describe;
using test::needs;
using test::repository_origin;
using test::root;
using test::ScriptedInstaller;
using Lines = std::vector<std::string>;

// The separator depends on whether the text so far is empty, not on the position in the list.
// {"a", "c"} with "," gives "a,c", an empty list gives "", and an empty first part leaves no
// separator behind.
std::string joined(const Lines& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

/// One line per selected skill, in selection order: "b 2.4.0 [main/b >=1.0, ^2] depth 1 <- a,c".
Lines selection(const ResolutionOutcome& outcome) {
    Lines lines;
    for (const SelectedSkill& skill : outcome.selected) {
        std::string line = skill.skill_id() + " " + skill.resolved().version + " [" + describe(skill.origin) +
                           "] depth " + std::to_string(skill.depth);
        // A skill without parents gets no arrow, so a root ends at its depth: "a 1.0.0 [main/a]
        // depth 0".
        if (!skill.required_by.empty()) line += " <- " + joined(skill.required_by, ",");
        lines.push_back(line);
    }
    return lines;
}

// Holds the inputs shared by the resolve calls of one test. The overloads without an installer use
// installer_, whose log then covers the whole test; the others take a local installer but still
// read the facts, graph and flags kept here.
class DependencyResolution : public ::testing::Test {
protected:
    ResolutionOutcome resolve(ScriptedInstaller& installer, const std::vector<ResolutionRoot>& roots,
                              std::uint32_t depth_limit = 5) {
        // An empty graph_ is passed as a null pointer, which is how a test runs without a locked
        // graph. Otherwise the pointer refers to the fixture's own copy, so changes made to graph_
        // before the call are seen.
        return resolve_dependencies(roots, installer, facts_, graph_ ? &*graph_ : nullptr, depth_limit, offline_,
                                    locked_);
    }
    ResolutionOutcome resolve(const std::vector<ResolutionRoot>& roots, std::uint32_t depth_limit = 5) {
        return resolve(installer_, roots, depth_limit);
    }
    // Gives the error text of a resolve that is refused. A resolve that succeeds gives "(no
    // error)", so tables can mix passing and failing cases in one expected column.
    std::string refusal(ScriptedInstaller& installer, const std::vector<ResolutionRoot>& roots,
                        std::uint32_t depth_limit = 5) {
        return service_error_text([&] { resolve(installer, roots, depth_limit); });
    }
    std::string refusal(const std::vector<ResolutionRoot>& roots, std::uint32_t depth_limit = 5) {
        return refusal(installer_, roots, depth_limit);
    }

    /// a -> b (>=1.0) and a -> c; c -> b (^2). The first walk selects b at its newest version,
    /// which c's requirement then refuses.
    void script_late_narrowing(ScriptedInstaller& installer) const {
        installer.offer("a", {needs("b", ">=1.0"), needs("c")});
        installer.offer("b", {}, {"1.0.0", "2.4.0", "3.0.0"});
        installer.offer("c", {needs("b", "^2")});
    }

    // Declaration order matters from here on: service_ is built from scratch_ and installer_ from
    // service_. Members are destroyed in reverse, so the folder outlives both of its users.
    testing::ScratchDir scratch_;
    service::PlumewiseService service_ = test::scratch_service(scratch_);
    ScriptedInstaller installer_{service_};
    LockedFacts facts_;
    std::optional<LockedGraph> graph_;
    bool offline_ = false;
    bool locked_ = false;
};

TEST_F(DependencyResolution, DepthLimitCountsTheRootLevel) {
    struct Case {
        std::uint32_t limit;
        std::string root;
        std::string error;
    };
    // The limit counts levels, with the root as the first. For a -> b -> c, limit 1 stops at b,
    // limit 2 stops at c, and limit 3 fits the whole chain. The error names the path down to the
    // first skill that lies too deep.
    const std::vector<Case> cases = {
        {0, "c", "Validation error: dependency depth must include at least the root level"},
        {1, "c", "(no error)"},
        {1, "a", "Validation error: dependency depth limit 1 leaves required dependency unresolved: a -> b"},
        {2, "a", "Validation error: dependency depth limit 2 leaves required dependency unresolved: a -> b -> c"},
        {3, "a", "(no error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", root " + c.root);
        ScriptedInstaller installer(service_);
        installer.offer("a", {needs("b")});
        installer.offer("b", {needs("c")});
        installer.offer("c");
        EXPECT_EQ(refusal(installer, {root(c.root)}, c.limit), c.error);
        // A zero limit fails before the repository refresh too, which would otherwise be the first
        // entry in the log.
        if (c.limit == 0) EXPECT_EQ(installer.calls(), Lines{}) << "refused before anything is installed";
    }
}

TEST_F(DependencyResolution, RefusesCyclesWithTheirChain) {
    struct Case {
        std::string name;
        // Skill ids paired with the ids they need. A list rather than a map, so skills are offered
        // in the order written.
        std::vector<std::pair<std::string, Lines>> declared;
        std::string error;
    };
    // A cycle met while walking down is reported with the full path from the root, as in a -> b ->
    // c -> b, where a is not part of the cycle. The last case lists only the cycle itself, without
    // a.
    const std::vector<Case> cases = {
        {"a skill that needs itself", {{"a", {"a"}}}, "a -> a"},
        {"two skills that need each other", {{"a", {"b"}}, {"b", {"a"}}}, "a -> b -> a"},
        {"a dependency that needs one above it", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, "a -> b -> c -> b"},
        // b and c are both reached from a, so neither path contains the other: only the check of
        // the finished selection sees the cycle.
        {"a cycle across two branches", {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"b"}}}, "b -> c -> b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstaller installer(service_);
        for (const auto& [id, dependencies] : c.declared) {
            std::vector<placement::DependencyRequest> requests;
            for (const std::string& dependency : dependencies) requests.push_back(needs(dependency));
            installer.offer(id, requests);
        }
        EXPECT_EQ(refusal(installer, {root("a")}), "Validation error: circular dependency detected: " + c.error);
    }
}

TEST_F(DependencyResolution, RefusesTwoRootsThatInstallTheSameSkill) {
    // The two sources have different repository names but both deliver a skill with the id x. The
    // roots carry no id of their own, so the clash comes to light through what was installed, not
    // through the request.
    installer_.offer_source("one", {"x", {"1.0.0"}, {}});
    installer_.offer_source("two", {"x", {"1.0.0"}, {}});
    const std::vector<ResolutionRoot> roots = {{repository_origin("one"), {}, std::nullopt, std::nullopt},
                                               {repository_origin("two"), {}, std::nullopt, std::nullopt}};
    EXPECT_EQ(refusal(roots), "Validation error: skill 'x' was selected more than once, from main/one and from main/two");
}

TEST_F(DependencyResolution, ResolvesADependencyOnceUnderEveryQueuedParentsRequirement) {
    installer_.offer("p", {needs("x", "^1.0")});
    installer_.offer("q", {needs("x", ">=1.2")});
    installer_.offer("x", {}, {"1.0.0", "1.3.0", "2.0.0"});

    // p and q are both roots, so both requirements on x are known before x is installed. Of its
    // versions, 1.0.0 is below >=1.2 and 2.0.0 is outside ^1.0, which leaves 1.3.0.
    const ResolutionOutcome outcome = resolve({root("p"), root("q")});

    // One install of x carries both ranges, and no restart is needed. Both roots live in main, so
    // the repository is refreshed once, under the name of the first root. The ranges read ">=1.2,
    // ^1.0" although p, which asks for ^1.0, comes first.
    EXPECT_EQ(installer_.calls(),
              (Lines{"refresh main/p", "install main/p", "install main/q", "install main/x >=1.2, ^1.0"}));
    EXPECT_EQ(selection(outcome), (Lines{"p 1.0.0 [main/p] depth 0", "q 1.0.0 [main/q] depth 0",
                                         "x 1.3.0 [main/x >=1.2, ^1.0] depth 1 <- p,q"}));
    EXPECT_EQ(outcome.root_ids, (Lines{"p", "q"}));
}

TEST_F(DependencyResolution, InstallsEachParentsDependenciesInAscendingIdOrder) {
    placement::DependencyRequest docs = needs("zeta");
    docs.groups = {"docs"};
    // zeta is declared first here, so following the manifest's order would install it before alpha
    // and mid.
    installer_.offer("a", {docs, needs("alpha"), needs("mid")});
    installer_.offer("alpha", {needs("beta")});
    for (const char* id : {"mid", "zeta", "beta"}) installer_.offer(id);

    const ResolutionOutcome outcome = resolve({root("a", {"dev"})});

    // The walk goes level by level: alpha's dependency beta waits until mid and zeta, which sit
    // one level higher, are installed. The selection has the same order, which is why the checks
    // below find zeta at index 3 and beta at index 4.
    EXPECT_EQ(installer_.calls(), (Lines{"refresh main/a", "install main/a", "install main/alpha", "install main/mid",
                                         "install main/zeta", "install main/beta"}));
    const SelectedSkill& a = outcome.selected.front();
    EXPECT_EQ(a.dependencies, (Lines{"alpha", "mid", "zeta"}));
    EXPECT_EQ(a.groups, Lines{"dev"});
    EXPECT_EQ(outcome.selected[3].skill_id(), "zeta");
    EXPECT_EQ(outcome.selected[3].groups, Lines{"docs"}) << "a dependency keeps the groups its parent asked for";
    EXPECT_EQ(outcome.selected[4].depth, 2u);
    EXPECT_EQ(outcome.selected[4].required_by, Lines{"alpha"});
}

TEST_F(DependencyResolution, StartsOverWithTheMergedRequirementPinnedWhenALaterParentRefusesASelection) {
    const Lines walk = {"install main/a", "install main/b >=1.0", "install main/c"};
    // The second "install main/a" marks the restart, which begins at the root again. This time b
    // is requested with ^2 from the start, even though c, the skill that adds it, is installed
    // only afterwards. Of 1.0.0, 2.4.0 and 3.0.0 only 2.4.0 fits both ranges.
    const Lines expected_calls = {"refresh main/a",
                                  "install main/a",
                                  "install main/b >=1.0",
                                  "install main/c",
                                  "install main/a",
                                  "install main/b >=1.0, ^2",
                                  "install main/c"};
    const Lines expected_selection = {"a 1.0.0 [main/a] depth 0", "b 2.4.0 [main/b >=1.0, ^2] depth 1 <- a,c",
                                      "c 1.0.0 [main/c] depth 1 <- a"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ": the same script gives the same calls and outcome");
        ScriptedInstaller installer(service_);
        script_late_narrowing(installer);
        const ResolutionOutcome outcome = resolve(installer, {root("a")});
        EXPECT_EQ(installer.calls(), expected_calls) << "the repository is refreshed once across the restart";
        EXPECT_EQ(selection(outcome), expected_selection);
        EXPECT_EQ(outcome.refreshed_repositories, Lines{"main"});
    }
}

TEST_F(DependencyResolution, FollowingTheLockRefusesANarrowerRequirementInsteadOfStartingOver) {
    locked_ = true;
    // The facts hold b at 1.0.0, which satisfies a's >=1.0 but not c's ^2, so the conflict appears
    // only once c has been installed.
    facts_ = {{"a", {"1.0.0"}}, {"b", {"1.0.0"}}, {"c", {"1.0.0"}}};
    script_late_narrowing(installer_);
    EXPECT_EQ(refusal({root("a")}),
              "Validation error: resolved version '1.0.0' for 'b' does not satisfy every parent constraint");
    // The log ends after one walk, in contrast to the unlocked case, and has no refresh because
    // the lock is being followed.
    EXPECT_EQ(installer_.calls(), (Lines{"install main/a", "install main/b >=1.0", "install main/c"}));
}

TEST_F(DependencyResolution, RefusesWhenThePinnedRequirementStillDoesNotFit) {
    // Offline, b is restored from its locked facts whatever the requirement, so the pin learned in
    // the first walk cannot change the selection.
    offline_ = true;
    // 1.0.0 passes a's >=1.0 on both walks and fails c's ^2 on both. The second failure ends the
    // resolve; restarting again with the same pin would loop without end.
    facts_ = {{"b", {"1.0.0"}}};
    script_late_narrowing(installer_);
    EXPECT_EQ(refusal({root("a")}),
              "Validation error: dependency 'b' could not be resolved to satisfy every parent constraint");
    // Exactly two walks, the second with the merged requirement on b. There is no refresh entry
    // because the resolve is offline.
    EXPECT_EQ(installer_.calls(), (Lines{"install main/a", "install main/b >=1.0", "install main/c", "install main/a",
                                         "install main/b >=1.0, ^2", "install main/c"}));
}

TEST_F(DependencyResolution, ReportsEveryFailedRootAfterTryingThemAll) {
    installer_.offer("a", {needs("d")});
    installer_.offer("d");
    installer_.fail_install("b", ServiceError::custom("network down"));
    installer_.fail_refresh("broken", ServiceError::config("Repository 'broken' is not configured"));
    // This root has no id, so its failure is listed under the printed origin, while b's is listed
    // under its id.
    const ResolutionRoot nameless{repository_origin("c", {}, "broken"), {}, std::nullopt, std::nullopt};

    EXPECT_EQ(refusal({root("b"), root("a"), nameless}),
              "Validation error: 2 of 3 skills could not be resolved:\n"
              "  - b: network down\n"
              "  - Repository { repo: \"broken\", skill: \"c\", version: None }: Configuration error: Repository "
              "'broken' is not configured");
    // a installs without trouble, yet its dependency d is missing from the log. The third root
    // stops at its failed refresh, so c has no install entry.
    EXPECT_EQ(installer_.calls(), (Lines{"refresh main/b", "install main/b", "install main/a", "refresh broken/c"}))
        << "no dependency is installed once a root failed";
}

// Local roots installed side by side give what one root after another gives: the selection in
// root order, the failed roots reported in root order, and the first failure that ends the walk
// being the earliest root's.
TEST_F(DependencyResolution, LocalRootsInstalledSideBySideKeepTheOrderOfRootsAndFailures) {
    const auto local_root = [](const std::string& id) {
        return ResolutionRoot{model::LocalOrigin{"/skills/" + id, false}, {}, id, std::nullopt};
    };
    // Scripts the same skills for both runs of a case. A failing source raises a service error,
    // which resolution can collect across roots; a crashing one raises another kind of exception,
    // caught separately below.
    const auto script = [](ScriptedInstaller& installer, std::vector<std::string> failing, std::vector<std::string> crashing) {
        for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
            installer.offer_source("/skills/" + std::string(id), {id, {"1.0.0"}, {}});
        }
        installer.offer("r");
        for (const std::string& id : failing) installer.fail_install("/skills/" + id, ServiceError::custom(id + " is unreadable"));
        for (const std::string& id : crashing) installer.crash_install("/skills/" + id, id + " crashed");
    };
    struct Case {
        std::string name;
        std::vector<std::string> failing;
        std::vector<std::string> crashing;
    };
    // The ids are not in alphabetical order and the repository root r sits among the local ones. A
    // side-by-side run that ordered its results by id, or by which install finished first, would
    // differ from the sequential run.
    const std::vector<ResolutionRoot> roots = {local_root("h"), local_root("a"), root("r"), local_root("g"),
                                               local_root("b"), local_root("f"), local_root("c"), local_root("e"),
                                               local_root("d")};
    // The roots run h, a, r, g, b, f, c, e, d. The second case lists its failures in another
    // order, f, h, c, than the roots have. In the third, a fails before g and e crash, and g
    // stands earlier than e.
    for (const Case& c : {Case{"all succeed", {}, {}}, Case{"several fail", {"f", "h", "c"}, {}},
                          Case{"one crashes after a failure", {"a"}, {"e", "g"}}}) {
        // Reduces a run to one string whichever way it ends: a selection, a service error or a
        // crash. A new installer is scripted per call, so the two modes start from the same state
        // and their strings can be compared directly.
        const auto outcome_of = [&](bool side_by_side) {
            ScriptedInstaller installer(service_);
            script(installer, c.failing, c.crashing);
            if (side_by_side) installer.install_local_side_by_side();
            try {
                return joined(selection(resolve(installer, roots)), "; ");
            } catch (const ServiceError& error) {
                // Throws the caught error again inside the helper, so it is put into words the
                // same way as in the other tests.
                return service_error_text([&] { throw error; });
            } catch (const std::runtime_error& error) {
                return std::string("crash: ") + error.what();
            }
        };
        EXPECT_EQ(outcome_of(true), outcome_of(false)) << c.name;
    }
}

TEST_F(DependencyResolution, OneFailedRootFailsWithItsOwnError) {
    installer_.offer("a");
    installer_.offer("c");
    installer_.fail_install("b", ServiceError::custom("network down"));
    try {
        resolve({root("a"), root("b"), root("c")});
        FAIL() << "resolved";
    } catch (const ServiceError& error) {
        // A single failure keeps its kind and its bare text, even with two other roots succeeding.
        // The "2 of 3 skills could not be resolved" summary belongs to the case with several
        // failures.
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
        EXPECT_STREQ(error.what(), "network down");
    }
}

TEST_F(DependencyResolution, ChecksEachSelectionAgainstTheLockedGraph) {
    // An entry holds the origin, the resolved facts, the ids of the dependencies and the groups.
    // This graph agrees with the skills scripted below: a needs b, and b's 1.0.0 lies within ^1.0.
    const LockedGraph consistent = {
        {"a", {repository_origin("a"), {"1.0.0"}, {"b"}, {}}},
        {"b", {repository_origin("b"), {"1.0.0"}, {}, {"locked-group"}}},
    };
    struct Case {
        std::string name;
        std::function<void(LockedGraph&)> change;
        std::string error;
    };
    // The first change leaves the graph alone and proves that it passes. The others break one
    // thing each: a gains a dependency its manifest lacks, b moves to 2.0.0 outside ^1.0, or b
    // comes from git instead of the repository.
    const std::vector<Case> cases = {
        {"the lock as it is", [](LockedGraph&) {}, "(no error)"},
        {"the lock lists other dependencies", [](LockedGraph& graph) { graph.at("a").dependencies = {"b", "c"}; },
         "Validation error: locked dependency graph for 'a' differs from its verified manifest"},
        {"the locked version is outside the parent's requirement",
         [](LockedGraph& graph) { graph.at("b").resolved.version = "2.0.0"; },
         "Validation error: locked selection for 'b' does not satisfy its parent's declared origin or version "
         "constraint"},
        {"the locked origin is another source",
         [](LockedGraph& graph) { graph.at("b").origin = model::GitOrigin{"https://example.test/b.git", {}, {}}; },
         "Validation error: locked selection for 'b' does not satisfy its parent's declared origin or version "
         "constraint"},
    };
    locked_ = true;
    facts_ = {{"a", {"1.0.0"}}, {"b", {"1.0.0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstaller installer(service_);
        installer.offer("a", {needs("b", "^1.0")});
        installer.offer("b");
        // The graph is reset before the change is applied, otherwise the edits of earlier cases
        // would pile up and a later case could fail for the wrong reason.
        graph_ = consistent;
        c.change(*graph_);
        EXPECT_EQ(refusal(installer, {root("a")}), c.error);
    }

    graph_ = consistent;
    ScriptedInstaller installer(service_);
    installer.offer("a", {needs("b", "^1.0")});
    installer.offer("b");
    const ResolutionOutcome outcome = resolve(installer, {root("a")});
    EXPECT_EQ(selection(outcome), (Lines{"a 1.0.0 [main/a] depth 0", "b 1.0.0 [main/b ^1.0] depth 1 <- a"}));
    // a asks for b without naming groups, so "locked-group" can only have come from the graph.
    EXPECT_EQ(outcome.selected[1].groups, Lines{"locked-group"}) << "the lock's groups win";
}

TEST_F(DependencyResolution, MergesTheOriginsTwoParentsRequire) {
    const fs::path folder = scratch_.path() / "x-src";
    fs::create_directories(folder);
    const model::Origin local = model::LocalOrigin{folder, false};
    const model::Origin git = model::GitOrigin{"https://example.test/x.git", {}, {}};
    struct Case {
        std::string name;
        model::Origin first;
        model::Origin second;
        std::string outcome;  ///< the error, or the install call of x
    };
    // Origins merge when they mean the same source: "*" adds nothing to ^1.0, and a folder spelled
    // with "/./" is still that folder. They clash when the kind, the editable flag, the repository
    // or the skill name inside it differs.
    const std::vector<Case> cases = {
        {"the same repository skill", repository_origin("x"), repository_origin("x"), "install main/x"},
        {"any version and a range", repository_origin("x", "*"), repository_origin("x", "^1.0"),
         "install main/x ^1.0"},
        {"the same git source", git, git, "install https://example.test/x.git"},
        {"one local folder spelled two ways", local, model::LocalOrigin{folder / "." / "", false},
         "install " + folder.string()},
        {"git and a repository", git, repository_origin("x"),
         "Validation error: dependency 'x' is required from incompatible origins"},
        {"an editable and a copied local folder", local, model::LocalOrigin{folder, true},
         "Validation error: dependency 'x' is required from incompatible origins"},
        {"two repositories", repository_origin("x"), repository_origin("x", {}, "other"),
         "Validation error: dependency 'x' is required from incompatible repositories"},
        {"two skills of one repository", repository_origin("x"), repository_origin("y"),
         "Validation error: dependency 'x' is required from incompatible repositories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstaller installer(service_);
        installer.offer("p", {{c.first, "x", {}}});
        installer.offer("q", {{c.second, "x", {}}});
        // x is offered from the repository, from git and from the folder, so whichever origin the
        // merge settles on can be installed.
        installer.offer("x");
        installer.offer_source(describe(git), {"x", {"1.0.0"}, {}});
        installer.offer_source(folder.string(), {"x", {"1.0.0"}, {}});
        const std::string error = refusal(installer, {root("p"), root("q")});
        // x is the only dependency and is installed after both roots, so the last logged call
        // shows the merged origin and range.
        EXPECT_EQ(error == "(no error)" ? installer.calls().back() : error, c.outcome);
    }
}

TEST_F(DependencyResolution, RefreshesRepositoriesOnlyWhenOnline) {
    struct Case {
        bool offline;
        bool locked;
        Lines refreshes;
    };
    // Either flag is enough to stop the refreshes. The roots name zeta before alpha, so the
    // expected list also shows that the result is sorted rather than kept in root order.
    const std::vector<Case> cases = {
        {false, false, {"alpha", "zeta"}},
        {true, false, {}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offline " + std::to_string(c.offline) + ", locked " + std::to_string(c.locked));
        offline_ = c.offline;
        locked_ = c.locked;
        ScriptedInstaller installer(service_);
        installer.offer("a");
        installer.offer("b");
        const ResolutionRoot in_zeta{repository_origin("a", {}, "zeta"), {}, "a", lock::Resolved{"1.0.0"}};
        const ResolutionRoot in_alpha{repository_origin("b", {}, "alpha"), {}, "b", lock::Resolved{"1.0.0"}};
        const ResolutionOutcome outcome = resolve(installer, {in_zeta, in_alpha});
        EXPECT_EQ(outcome.refreshed_repositories, c.refreshes) << "in ascending order";
        // Finding "refresh" from position 0 is a prefix test. Counting log entries checks that the
        // outcome's list matches the calls really made, with one refresh per repository.
        const auto refresh_calls = std::count_if(installer.calls().begin(), installer.calls().end(),
                                                 [](const std::string& call) { return call.rfind("refresh", 0) == 0; });
        EXPECT_EQ(static_cast<std::size_t>(refresh_calls), c.refreshes.size());
    }
}

}  // namespace
}  // namespace plumewise::core::resolution
