/*
 * Checks the two steps that precede installing a single skill: refusing one that is already a root
 * of the project, and turning the request into a resolution root. The guard looks at the lock's
 * covered roots and at the declared dependencies, and either one is enough to refuse. The lock is
 * optional, so a project without one is judged by its declarations alone. Everything is built in
 * memory, with no project folder or service.
 */
#include "plumewise/core/project_apply/served_install.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/core/project_apply/request_refusal.hpp"

namespace plumewise::core::project_apply {
namespace {

using placement::DependencyRequest;

/// The text of the refusal, or "ok".
std::string outcome(const std::optional<lock::ProjectLock>& lock, const std::vector<DependencyRequest>& declared,
                    const std::string& id) {
    // Only a RequestRefusal becomes text; another exception escapes and fails the test.
    try {
        ensure_skill_not_installed(lock, declared, id);
    } catch (const RequestRefusal& refusal) {
        return refusal.what();
    }
    return "ok";
}

TEST(ServedInstall, RefusesASkillThatIsCoveredOrDeclared) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.covered_roots = {"locked-root"};
    // A dependency that is only locked, not a root, may be installed as a root.
    lock::ProjectLockedSkillEntry pulled_in;
    // Added to the locked skills but not to `covered_roots`, which is the difference that makes
    // the guard let it through.
    pulled_in.id = "pulled-in";
    lock.skills.push_back(pulled_in);
    const std::vector<DependencyRequest> declared = {
        {.origin = model::RepositoryOrigin{"main", "declared", std::nullopt}, .skill_id = "declared", .groups = {}}};

    EXPECT_EQ(outcome(lock, declared, "locked-root"), "Skill 'locked-root' is already installed");
    EXPECT_EQ(outcome(lock, declared, "declared"), "Skill 'declared' is already installed");
    // Without a lock the declaration alone still refuses, while the last case has neither lock nor
    // declaration and passes.
    EXPECT_EQ(outcome(std::nullopt, declared, "declared"), "Skill 'declared' is already installed");
    EXPECT_EQ(outcome(lock, declared, "pulled-in"), "ok");
    EXPECT_EQ(outcome(std::nullopt, {}, "locked-root"), "ok");
}

TEST(ServedInstall, MakesOneRootWithoutLockedFacts) {
    const model::Origin origin = model::GitOrigin{"https://git.example/demo.git", model::GitRef::tag("v1"), std::nullopt};
    const std::vector<resolution::ResolutionRoot> roots =
        single_install_root(origin, {"dev"}, std::string("demo"));
    ASSERT_EQ(roots.size(), 1u);
    // `locked` has to stay empty, so the root carries no earlier resolution with it.
    EXPECT_EQ(roots[0], (resolution::ResolutionRoot{
                            .origin = origin, .groups = {"dev"}, .skill_id = "demo", .locked = std::nullopt}));
    // An id that was not given stays empty; it is not derived from the origin.
    EXPECT_EQ(single_install_root(origin, {}, std::nullopt)[0].skill_id, std::nullopt);
}

}  // namespace
}  // namespace plumewise::core::project_apply
