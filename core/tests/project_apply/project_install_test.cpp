// A project install as one core call: which failures count as planning's, and that a dry run
// checks the plan and changes nothing.

#include "plumewise/core/project_apply/project_install.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "apply_fixture.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;

// Declares one local dependency, `a` at src/a, so a plan for it has exactly one target. Its
// `skills_directory` is the same folder that request() passes as `bundle_skills_dir`.
constexpr std::string_view kManifest =
    "[tool.plumewise]\nskills_directory = \"skills\"\n\n"
    "[dependencies.a]\norigin = { type = \"local\", path = \"src/a\" }\n";

class InstallEntryTest : public test::LocalSkillProject {
protected:
    InstallEntryTest() : LocalSkillProject(kManifest) {}

    // Builds a fresh request per call, so a test can alter its copy freely. The callback captures
    // `this`, so a request must not outlive the fixture whose counter it raises.
    ProjectInstallRequest request() {
        return {.project = manifest::locate_project(scratch_.path()),
                .bundle_skills_dir = scratch_.path() / "skills",
                .offline = true,
                .planning_failed = [this] { ++planning_failures_; }};
    }
    ProjectInstallResult install(const ProjectInstallRequest& request) {
        return install_project_skills(request, [this]() -> service::PlumewiseService& { return *service_; });
    }
    /// The failure's text, or "(no error)".
    std::string failure(const ProjectInstallRequest& request) {
        // Both error types become text here; an exception of another type escapes and fails the
        // test instead of passing as a message.
        try {
            install(request);
        } catch (const RequestRefusal& refused) {
            return refused.what();
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(no error)";
    }

    int planning_failures_ = 0;
};

TEST_F(InstallEntryTest, OnlyAFailureOfPlanningItselfIsToldAsOne) {
    ProjectInstallRequest unknown_group = request();
    unknown_group.only = std::vector<std::string>{"nightly"};
    EXPECT_EQ(failure(unknown_group), "unknown dependency group 'nightly'");
    // The unknown group comes up during planning, so the callback ran once: 0 becomes 1.
    EXPECT_EQ(planning_failures_, 1);

    // Without its dependency table the manifest fails validation, and the count stays at 1 because
    // that error reaches the caller without `planning_failed` being called. Testing for rfind(...,
    // 0) == 0 is a prefix check, which leaves the validator's own details open.
    scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
    EXPECT_EQ(failure(request()).rfind("Configuration error: skill-project.toml validation failed: ", 0), 0u);
    EXPECT_EQ(planning_failures_, 1);
}

TEST_F(InstallEntryTest, ADryRunReportsItsTargetsAndChangesNothing) {
    const auto before = plumewise::testing::tree_snapshot(scratch_.path());
    ProjectInstallRequest dry_run = request();
    dry_run.dry_run = true;
    const ProjectInstallResult previewed = install(dry_run);
    ASSERT_EQ(previewed.targets.size(), 1u);
    EXPECT_EQ(previewed.targets[0].id, "a");
    EXPECT_EQ(previewed.targets[0].outcome, "changed");
    // `applied` stays empty although the outcome reads "changed": on a dry run the outcome tells
    // what an install would do.
    EXPECT_EQ(previewed.applied, std::nullopt);
    EXPECT_EQ(plumewise::testing::tree_snapshot(scratch_.path()), before);

    // The same request without the flag does install, which shows that the dry run had real work
    // to hold back.
    const ProjectInstallResult installed = install(request());
    ASSERT_TRUE(installed.applied);
    EXPECT_EQ(installed.applied->installed, std::vector<std::string>{"a"});
    EXPECT_TRUE(fs::exists(scratch_.path() / "skills.lock"));
}

}  // namespace
}  // namespace plumewise::core::project_apply
