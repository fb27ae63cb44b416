// The install, update and removal handlers over a real project, served by a real core service,
// with the steps a test can reach only from inside: another writer between plan and apply, an
// interrupted earlier change, a clean-up that fails after the project changed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/server/handlers/install_route.hpp"
#include "plumewise/server/handlers/removal_routes.hpp"
#include "plumewise/server/handlers/skill_update_route.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "../served_service.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;

// The front matter alone makes the file; no body follows it.
std::string skill_md(const std::string& name) {
    return "---\nname: " + name + "\ndescription: d\nmetadata:\n  version: 1.0.0\n---\n";
}

// Each test gets its own scratch folder holding a project without dependencies, two skill sources
// beside it, and a server state that serves the project. The handlers are called as plain
// functions, so what they refuse arrives as an exception and not as an HTTP reply.
class WriteRoutes : public ::testing::Test {
protected:
    WriteRoutes() {
        scratch_.write("project/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
        fs::create_directories(project() / "skills");
        // The sources lie outside the project, so a snapshot of the project tree never includes
        // them.
        for (const char* name : {"hello", "other"})
            scratch_.write(fs::path("sources") / name / "SKILL.md", skill_md(name));

        // The repository "team" is there so that its name can be found; a name not listed here,
        // such as "nope", is answered with 404.
        state_ = served_project_state(project(), scratch_.path() / "cache",
                                      {{.name = "team",
                                        .type = core::repository::RepositoryKind::Local,
                                        .connection = core::manifest::LocalConnection{scratch_.path().string()}}});
    }

    fs::path project() const { return scratch_.path() / "project"; }
    // The path is absolute, so the install does not depend on the working directory, which one of
    // the tests changes.
    InstallSkillRequest local(const std::string& name) const {
        return {.origin = (scratch_.path() / "sources" / name).string(), .groups = {}, .repository = {}};
    }
    /// A real update of every declared skill, as the route runs it.
    std::vector<core::project_apply::SkillUpdateResult> updated(const core::project_apply::UpdateSeams& seams = {}) const {
        // The empty request names no skill, which selects all the declared ones. The targets are
        // worked out anew on each call, so a test may rewrite the project file first.
        return core::project_apply::update_served_skills(update_targets(state_, {}), false,
                                                   {state_.project_file, state_.project_root, state_.skills_dir},
                                                   *state_.service, seams);
    }
    // Declared before the state so that it is destroyed after it: the service in the state works
    // on files in this folder.
    testing::ScratchDir scratch_;
    startup::ServerState state_;
};

TEST_F(WriteRoutes, InstallOriginsFromTheirTexts) {
    // The folder name is also a well-formed skill id with a version, which makes the first case
    // ambiguous on purpose.
    scratch_.write("cwd/tool@1.0.0/SKILL.md", skill_md("tool"));
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const fs::path before = fs::current_path();
    fs::current_path(scratch_.path() / "cwd");
    struct Case {
        std::string text;
        std::optional<std::string> repository;
        std::optional<core::model::Origin> origin;  ///< none: refused with `refused`
        // The HTTP status and the message, read only when no origin is expected.
        std::pair<int, std::string> refused = {};
    };
    // After the @, an exact version or "latest" makes a repository reference, while the range ^1.2
    // leaves the whole text a local path. The zip address is trimmed, keeps its query and is
    // recognised whatever the case of its ending. The GitHub tree address splits into the clone
    // address, the branch main and the subfolder tools/x. An unknown repository is reported before
    // a misplaced one: the same git address gives 404 with "nope" and 400 with "team".
    const Case cases[] = {
        // An existing folder wins over the id its name also spells.
        {"tool@1.0.0", {}, core::model::LocalOrigin{"tool@1.0.0", false}},
        {"team/demo@1.2.0", {}, core::model::RepositoryOrigin{"team", "team/demo", core::model::parse_version_requirement("1.2.0")}},
        {"team/demo@latest", {}, core::model::RepositoryOrigin{"team", "team/demo", core::model::parse_version_requirement("latest")}},
        {"team/demo@^1.2", {}, core::model::LocalOrigin{"team/demo@^1.2", false}},
        {" https://example.com/dl/Skill.ZIP?x ", {}, core::model::ZipUrlOrigin{"https://example.com/dl/Skill.ZIP?x"}},
        {"ftp://example.com/skill.zip", {}, core::model::LocalOrigin{"ftp://example.com/skill.zip", false}},
        {"C:\\skills\\demo", {}, core::model::LocalOrigin{"C:\\skills\\demo", false}},
        {"user@host:path", {}, core::model::LocalOrigin{"user@host:path", false}},
        {"https://github.com/acme/skills/tree/main/tools/x",
         {},
         core::model::GitOrigin{"https://github.com/acme/skills.git", core::model::GitRef::branch("main"), fs::path("tools/x")}},
        {"demo", "team", core::model::RepositoryOrigin{"team", "demo", std::nullopt}},
        {"demo", "nope", {}, {404, "Repository not found: nope"}},
        {"https://example.com/x.git", "team", {}, {400, "repository applies only to a repository skill ID reference"}},
        {"https://example.com/x.git", "nope", {}, {404, "Repository not found: nope"}},
        {"\t ", {}, {}, {400, "Invalid operation: Origin ref cannot be empty"}},
    };
    for (const Case& c : cases) {
        const InstallSkillRequest request{.origin = c.text, .groups = {}, .repository = c.repository};
        if (c.origin) {
            // Compared as debug texts, so a mismatch prints both origins in readable form.
            EXPECT_EQ(debug_string(install_origin_of(state_, request)), debug_string(*c.origin)) << c.text;
        } else {
            EXPECT_EQ(refusal_of([&] { install_origin_of(state_, request); }), c.refused) << c.text;
        }
    }
    // Four numbers are not a semantic version. Unlike ^1.2 above, this text is refused instead of
    // being taken as a path. Only the start of the message is compared, since the rest is the
    // detail of the parse failure.
    const auto [status, message] = refusal_of([&] { install_origin_of(state_, {.origin = "team/demo@1.2.3.4"}); });
    EXPECT_EQ(status, 400);
    EXPECT_TRUE(message.starts_with("Invalid operation: Invalid version constraint: ")) << message;
    fs::current_path(before);
}

// Both handlers answer 500 for a broken file, but only the update puts the name of the file in
// front of the parse error. A missing file is a different case and gives 404.
TEST_F(WriteRoutes, AProjectFileThatCannotBeReadAnswersWhatFailed) {
    const std::string parse_error =
        "Parse error: TOML syntax error at line 1: TOML parse error at line 1, column 10: Error while parsing table "
        "header: expected ']', saw '\\n'";
    // The bracket is never closed. It and the eight letters fill columns 1 to 9, so the parser
    // meets the line break at column 10, as the expected message says.
    scratch_.write("project/skill-project.toml", "[metadata\n");
    EXPECT_EQ(refusal_of([&] { update_targets(state_, {}); }),
              std::make_pair(500, "Failed to load skill-project.toml: " + parse_error));
    EXPECT_EQ(refusal_of([&] { install_skill_http(state_, local("hello")); }), std::make_pair(500, parse_error));
    fs::remove(state_.project_file);
    EXPECT_EQ(refusal_of([&] { update_targets(state_, {}); }), std::make_pair(404, std::string("skill-project.toml not found")));
}

TEST_F(WriteRoutes, AnUpdatePinsOnlyAnExactVersion) {
    scratch_.write("project/skill-project.toml",
                   "[tool.plumewise]\nskills_directory = \"skills\"\n[dependencies]\nhello = \"1.0.0\"\n");
    // The two texts fail at different steps: the first cannot be parsed at all, while the second
    // is a valid range but does not name one exact version.
    const std::pair<std::string, std::pair<int, std::string>> cases[] = {
        {">>1", {400, "Invalid version '>>1': Invalid constraint format: >>1"}},
        {"^1.2", {400, "version must be an exact semantic version"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_of([&] { update_targets(state_, {.skill_id = "hello", .version = c.first}); }), c.second)
            << c.first;
    }
}

TEST_F(WriteRoutes, ASkillTheProjectHasIsAConflictWithNothingChanged) {
    install_skill_http(state_, local("hello"));
    // Taken after the first install, so the comparison shows only what the refused second one did.
    // It covers the whole project, and with it the project file, the lock and the skills folder.
    const std::map<std::string, std::string> before = testing::tree_snapshot(project());
    const std::pair<int, std::string> refused = {409, "Skill 'hello' is already installed"};
    EXPECT_EQ(refusal_of([&] { install_skill_http(state_, local("hello")); }), refused);
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

TEST_F(WriteRoutes, ALockChangedAfterPlanningStopsTheInstallWithNothingChanged) {
    // This install leaves a skills.lock behind; without it the removal below would change nothing
    // and the second install would go through.
    install_skill_http(state_, local("hello"));
    std::map<std::string, std::string> at_apply;
    // The hook plays the other writer: it runs once the plan exists and before anything is
    // applied. The snapshot is taken inside it, after the lock is gone, so that the removal itself
    // is not mistaken for a change made by the install.
    const core::project_apply::AddSeams seams{.between_plan_and_apply = [&] {
        fs::remove(project() / "skills.lock");
        at_apply = testing::tree_snapshot(project());
    }};
    // This is a 400 and not a 409, although the state did change; the text comes without the
    // "Invalid operation: " that the update results put before it.
    const std::pair<int, std::string> changed = {400, "skills.lock changed after planning; retry the operation"};
    EXPECT_EQ(refusal_of([&] { install_skill_http(state_, local("other"), seams); }), changed);
    EXPECT_EQ(testing::tree_snapshot(project()), at_apply);
    EXPECT_FALSE(fs::exists(project() / "skills/other"));
}

TEST_F(WriteRoutes, AnInterruptedEarlierChangeIsAConflict) {
    // Backups whose contents say nothing of what they are: only a person can put them back.
    scratch_.write("project/.plumewise/recovery/.tmpUNKNWN/2.file", "a backup");
    // The marker records the operation, the project, the destination and the folder with the
    // backups. Its paths must be those of this scratch project, so they are built at run time.
    scratch_.write("project/.plumewise/recovery-required",
                   "operation = x\nproject = " + project().string() + "\ndestination = " + (project() / "skills").string() +
                       "\nrecovery = " + (project() / ".plumewise/recovery/.tmpUNKNWN").string() + "\n");
    const auto [status, message] = refusal_of([&] { install_skill_http(state_, local("hello")); });
    EXPECT_EQ(status, 409);
    // Only the fixed phrase is looked for, because the message may also carry paths that differ on
    // each run.
    EXPECT_NE(message.find("A previous Plumewise mutation was interrupted"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(project() / "skills/hello"));
}

TEST_F(WriteRoutes, AnUpdateWhoseLockChangedBeforeApplyFailsEveryTarget) {
    install_skill_http(state_, local("hello"));
    install_skill_http(state_, local("other"));
    fs::remove_all(project() / "skills/hello");  // so that the update has something to do
    // The lock disappears after planning, as in the install test, but here the failure must come
    // back as results and not as an exception.
    const core::project_apply::UpdateSeams seams{.between_plan_and_apply = [&] { fs::remove(project() / "skills.lock"); }};
    const std::vector<core::project_apply::SkillUpdateResult> results = updated(seams);
    // Each result carries the full error text, prefix included.
    const std::string reason = "Invalid operation: skills.lock changed after planning; retry the operation";
    // The failure belongs to the update as a whole: "other", whose folder was left in place, gets
    // the same error as "hello", which was to be restored.
    EXPECT_EQ(results, (std::vector<core::project_apply::SkillUpdateResult>{{"hello", "error", reason, std::nullopt},
                                                       {"other", "error", reason, std::nullopt}}));
}

TEST_F(WriteRoutes, PinnedAndEditableTargetsAreImmutable) {
    // Nothing is installed beforehand, and the .invalid domain is reserved and never resolves, so
    // these answers must come from the declarations alone. Forty hexadecimal digits make a full
    // git commit id. The three entries cover a tag, a commit and an editable folder.
    scratch_.write(
        "project/skill-project.toml",
        "[tool.plumewise]\nskills_directory = \"skills\"\n[dependencies]\n"
        "a = { origin = { type = \"git\", url = \"https://example.invalid/a.git\", ref = { tag = \"v1\" } } }\n"
        "b = { origin = { type = \"git\", url = \"https://example.invalid/b.git\", ref = { commit = \"" +
            std::string(40, 'c') +
            "\" } } }\n"
            "c = { origin = { type = \"local\", path = \"../sources/hello\", editable = true } }\n");
    const std::vector<core::project_apply::SkillUpdateResult> results = updated();
    EXPECT_EQ(results, (std::vector<core::project_apply::SkillUpdateResult>{
                           {"a", "immutable", "pinned to git tag 'v1'; tags do not move", std::nullopt},
                           {"b", "immutable",
                            "pinned to git commit '" + std::string(40, 'c') + "'; commits do not move", std::nullopt},
                           {"c", "immutable",
                            "editable local install is a live symlink to the source directory; there is nothing to "
                            "re-fetch",
                            std::nullopt}}));
    // A find result of 0 means that the body starts with this text. Immutable targets count as a
    // success with the outcome "unchanged", not as errors.
    EXPECT_EQ(update_skills_response(results, false).body.find(R"({"success":true,"data":{"outcome":"unchanged",)"),
              0u);
    // With nothing to update, no lock is created either.
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
}

TEST_F(WriteRoutes, AFailureAfterTheRemovalChangedTheProjectIsADiagnostic) {
    install_skill_http(state_, local("hello"));
    // The hook throws in the clean-up that follows the removal, at a point where the project can
    // no longer be reported as untouched.
    const RemovalCleanupSeams seams{
        .check_deleted_id = [](const std::string&) { throw core::ServiceError::validation("Skill ID cannot be empty"); }};
    // The handler must return normally here. An error reply would suggest that the removal had not
    // happened, so the failure goes into the diagnostics beside the list of deleted skills.
    const nlohmann::json answer = remove_skill_http(state_, "hello", seams);
    EXPECT_EQ(answer["deleted"], nlohmann::json({"hello"}));
    EXPECT_EQ(
        answer["diagnostics"],
        nlohmann::json({"Managed state changed, but registry cleanup failed for 'hello': Validation error: Skill ID "
                        "cannot be empty"}));
    EXPECT_FALSE(fs::exists(project() / "skills/hello"));
    // The files are gone, but the service still knows the skill, which is the leftover that the
    // diagnostic reports.
    EXPECT_EQ(state_.service->skill_manager()->get_skill(core::model::validate_skill_id("hello")).has_value(), true)
        << "the failed clean-up left the record";
}

}  // namespace
}  // namespace plumewise::server::handlers
