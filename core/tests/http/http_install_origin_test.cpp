/*
 * Checks the two steps of an install request over HTTP: refusing a skill the project already has,
 * and turning the requested origin into a resolution root. The first looks at both the lock's
 * covered roots and the declared dependencies, and the lock may be absent. The second yields a
 * single root that carries no locked facts.
 */
#include "plumewise/core/http/http_install_origin.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/core/http/http_api_error.hpp"

namespace plumewise::core::http {
namespace {

using placement::DependencyRequest;

/// The message of the conflict, or "ok".
std::string outcome(const std::optional<lock::ProjectLock>& lock, const std::vector<DependencyRequest>& declared,
                    const std::string& id) {
    // Joins status, code and message into one string, so that a single comparison checks all
    // three, as in "409 CONFLICT Skill 'declared' is already installed".
    try {
        ensure_skill_not_installed(lock, declared, id);
    } catch (const http::HttpApiError& error) {
        return std::to_string(error.status()) + " " + std::string(error.code()) + " " + error.what();
    }
    return "ok";
}

TEST(HttpInstallOrigin, RefusesASkillThatIsCoveredOrDeclared) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.covered_roots = {"locked-root"};
    // A dependency that is only locked, not a root, may be installed as a root.
    lock::ProjectLockedSkillEntry pulled_in;
    // Listed among the locked skills but left out of covered_roots, which is what makes it a mere
    // dependency.
    pulled_in.id = "pulled-in";
    lock.skills.push_back(pulled_in);
    const std::vector<DependencyRequest> declared = {
        {.origin = RepositoryOrigin{"main", "declared", std::nullopt}, .skill_id = "declared", .groups = {}}};

    EXPECT_EQ(outcome(lock, declared, "locked-root"), "409 CONFLICT Skill 'locked-root' is already installed");
    EXPECT_EQ(outcome(lock, declared, "declared"), "409 CONFLICT Skill 'declared' is already installed");
    // A declaration is enough for a conflict, even with no lock.
    EXPECT_EQ(outcome(std::nullopt, declared, "declared"), "409 CONFLICT Skill 'declared' is already installed");
    EXPECT_EQ(outcome(lock, declared, "pulled-in"), "ok");
    EXPECT_EQ(outcome(std::nullopt, {}, "locked-root"), "ok");
}

TEST(HttpInstallOrigin, MakesOneRootWithoutLockedFacts) {
    const Origin origin = GitOrigin{"https://git.example/demo.git", GitRef::tag("v1"), std::nullopt};
    const std::vector<resolution::ResolutionRoot> roots =
        http_install_origin_from_request(origin, {"dev"}, std::string("demo"));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], (resolution::ResolutionRoot{
                            .origin = origin, .groups = {"dev"}, .skill_id = "demo", .locked = std::nullopt}));
    // Without a requested id the root's skill_id stays empty; none is derived from the origin.
    EXPECT_EQ(http_install_origin_from_request(origin, {}, std::nullopt)[0].skill_id, std::nullopt);
}

}  // namespace
}  // namespace plumewise::core::http
