// The manifest edit handlers over a real project and writer lease, with the steps only a test
// inside can reach: a writer that changes the file before the lease, a lease that cannot be
// released after the save. Also when an entry counts as reconciled with the lock.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plumewise/server/handlers/manifest_routes.hpp"
#include "plumewise/server/handlers/project_routes.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "../served_service.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;
using core::manifest::DependencySpec;

// One entry of each kind the edit rules tell apart: version only, repository origin with a group,
// git and local. [dependencies] comes last, so a line appended to this text becomes one more
// dependency.
constexpr std::string_view kManifest = R"([tool.plumewise]
skills_directory = "skills"

[dependencies]
"team/demo" = "1.2.3"
"tools/lint" = { origin = { type = "repository", repo = "main", skill = "tools/lint" }, groups = ["a"] }
g = { origin = { type = "git", url = "https://example.invalid/g.git", ref = { tag = "v1" } } }
l = { origin = { type = "local", path = "../x" } }
)";

// Each test gets a fresh fixture, so a manifest or marker changed by one test never reaches
// another. The manifest is in place before the state is built over the project.
class ManifestRoutes : public ::testing::Test {
protected:
    ManifestRoutes() {
        scratch_.write("project/skill-project.toml", std::string(kManifest));
        state_ = served_project_state(project(), scratch_.path() / "cache");
    }

    fs::path project() const { return scratch_.path() / "project"; }
    fs::path manifest_path() const { return project() / "skill-project.toml"; }
    std::string manifest_text() const { return testing::read_file(manifest_path()); }
    // The lease's markers are looked for in two places, the project's .plumewise folder and the
    // skills folder. One left in either place counts as a lease that was not released.
    bool markers_left() const {
        return fs::exists(project() / ".plumewise/recovery-required") ||
               fs::exists(project() / "skills/.plumewise-recovery-required");
    }

    // Declared before state_, so the scratch folder is made first and destroyed only after the
    // state that works in it.
    testing::ScratchDir scratch_;
    startup::ServerState state_;
};

TEST_F(ManifestRoutes, EachEntryKindTakesOnlyTheChangesThatFitIt) {
    struct Case {
        std::string id;
        UpdateSkillRequest request;
        std::pair<int, std::string> refused;  ///< {0, ...}: accepted
        nlohmann::ordered_json answer;        ///< the record, when accepted
    };
    // Builds the expected record through ManifestSkillResponse itself, so a case lists only values
    // and not JSON keys. A null version becomes an absent one. The closing true matches the flag
    // passed to manifest_skill_response further down.
    const auto record = [](std::string id, nlohmann::ordered_json version, std::vector<std::string> groups,
                           bool editable, std::string type) {
        return ManifestSkillResponse{id, version.is_null() ? std::nullopt : std::optional(version.get<std::string>()),
                                     std::move(groups), editable, std::move(type), true}
            .to_json();
    };
    // An entry with only a version keeps the text as sent, "1.2.4" or "=1.2.4", while a repository
    // origin answers "1.2.3" as "=1.2.3". "^1.2.3" and "1.2" parse but are not exact; "x.y" does
    // not parse and gets another message. Sending editable is refused for non-local entries even
    // when it is false, so its presence counts and not its value. Group names keep their spaces, "
    // b ", but one of spaces alone is refused. A request without changes is accepted, and IDs are
    // case sensitive.
    const Case cases[] = {
        {"team/demo", {.version = "1.2.4"}, {}, record("team/demo", "1.2.4", {}, false, "source")},
        {"team/demo", {.version = "=1.2.4"}, {}, record("team/demo", "=1.2.4", {}, false, "source")},
        {"team/demo", {.version = "^1.2.3"}, {400, "Manifest version updates require an exact version"}, {}},
        {"team/demo", {.version = "1.2"}, {400, "Manifest version updates require an exact version"}, {}},
        {"team/demo", {.version = "x.y"}, {400, "Invalid version: Invalid constraint format: x.y"}, {}},
        {"team/demo", {.groups = std::vector<std::string>{}},
         {400, "Groups require an explicit repository origin in the Manifest"}, {}},
        {"team/demo", {.editable = false}, {400, "editable applies only to local directory origins"}, {}},
        {"tools/lint", {.version = "1.2.3"}, {}, record("tools/lint", "=1.2.3", {"a"}, false, "source")},
        {"tools/lint", {.groups = std::vector<std::string>{}}, {}, record("tools/lint", nullptr, {}, false, "source")},
        {"tools/lint", {.groups = std::vector<std::string>{" b ", "a"}}, {},
         record("tools/lint", nullptr, {" b ", "a"}, false, "source")},
        {"tools/lint", {.groups = std::vector<std::string>{"a", " "}}, {400, "Group names must not be empty"}, {}},
        {"g", {.version = "1.0.0"}, {400, "Version updates apply only to repository-origin skills"}, {}},
        {"g", {.editable = true}, {400, "editable applies only to local directory origins"}, {}},
        {"g", {.groups = std::vector<std::string>{"dev"}}, {}, record("g", nullptr, {"dev"}, false, "git")},
        {"l", {.editable = true}, {}, record("l", nullptr, {}, true, "local")},
        {"l", {}, {}, record("l", nullptr, {}, false, "local")},
        {"Team/demo", {}, {404, "Skill 'Team/demo' not found in project"}, {}},
    };
    for (const Case& c : cases) {
        // Every case starts from the same text. Otherwise the version written to tools/lint by one
        // case would show up in the next, which expects none.
        scratch_.write("project/skill-project.toml", std::string(kManifest));
        if (c.refused.first != 0) {
            // A refusal must leave the file byte for byte as it was, not merely equal in meaning.
            EXPECT_EQ(refusal_of([&] { update_manifest_skill_http(state_, c.id, c.request); }), c.refused) << c.id;
            EXPECT_EQ(manifest_text(), kManifest) << c.id;
            continue;
        }
        EXPECT_EQ(update_manifest_skill_http(state_, c.id, c.request).to_json(), c.answer) << c.id;
        // What the file now holds answers the same.
        const core::manifest::ProjectManifest saved = core::manifest::load_project_manifest(manifest_path());
        // The entry is read back from disk, so this catches an answer built from the request that
        // the saved file does not bear out. at() throws if the save lost the entry.
        EXPECT_EQ(manifest_skill_response(c.id, saved.dependencies->entries.at(c.id), true).to_json(), c.answer) << c.id;
        EXPECT_FALSE(markers_left());
    }
}

// The before_lease hook plays a second writer that gets in while the edit is being prepared. The
// edit must then give way with a 409 instead of overwriting the other writer's text.
TEST_F(ManifestRoutes, AChangeMadeBeforeTheLeaseIsRefusedAndKept) {
    // The added line has nothing to do with team/demo, yet the edit is refused: a change anywhere
    // in the file counts, not just one to the edited entry.
    const std::string other = std::string(kManifest) + "extra = \"2.0.0\"\n";
    const ManifestCommitSeams seams{.before_lease = [&] { scratch_.write("project/skill-project.toml", other); }};
    EXPECT_EQ(refusal_of([&] { update_manifest_skill_http(state_, "team/demo", {.version = "2.0.0"}, seams); }),
              (std::pair<int, std::string>{
                  409, "Project state changed while the operation was being prepared; retry the request"}));
    EXPECT_EQ(manifest_text(), other);
    EXPECT_FALSE(markers_left()) << "the lease is released after a refusal too";

    // A manifest that vanished counts as changed too, even for a request that changes nothing, and
    // the refused edit must not create it again.
    const ManifestCommitSeams removed{.before_lease = [&] { fs::remove(manifest_path()); }};
    EXPECT_EQ(refusal_of([&] { update_manifest_skill_http(state_, "team/demo", {}, removed); }).first, 409);
    EXPECT_FALSE(fs::exists(manifest_path()));
}

// The save comes before the release, so a failed release cannot undo it. The answer is a 500, but
// its message has to say that the edit is already on disk.
TEST_F(ManifestRoutes, ALeaseThatCannotBeReleasedAfterTheSaveSaysTheFileWasSaved) {
    // A marker that became a folder with something in it cannot be removed.
    const ManifestCommitSeams seams{.before_release = [](core::project_state::WriterLease& lease) {
        const fs::path marker = lease.marker_paths().front();
        fs::remove(marker);
        fs::create_directories(marker / "held");
    }};
    const auto [status, message] =
        refusal_of([&] { update_manifest_skill_http(state_, "team/demo", {.version = "2.0.0"}, seams); });
    EXPECT_EQ(status, 500);
    // Only the start is compared, since the rest is the system's own error text.
    EXPECT_TRUE(message.starts_with("skill-project.toml was saved, but the writer lease could not be released: IO "
                                    "error: "))
        << message;
    EXPECT_NE(manifest_text().find("\"team/demo\" = \"2.0.0\""), std::string::npos) << manifest_text();
}

// The checks run from cheap to costly: the request's own fields first, then the manifest, then its
// marketplace sources. Each case fails at one known step, which shows the order.
TEST_F(ManifestRoutes, AddRefusesBeforeReadingAndWithoutMarketplaceSources) {
    const std::string before = manifest_text();
    const AddSkillRequest bad_id{.skill_id = "../x", .source_name = "main", .groups = {}, .editable = {}};
    // Unlike an update of a non-local entry, adding with editable false is no error. This request
    // passes every field check and stops only at the missing sources.
    const AddSkillRequest fine{.skill_id = "demo", .source_name = "main", .groups = {}, .editable = false};
    struct Case {
        AddSkillRequest request;
        std::pair<int, std::string> refused;
    };
    const Case cases[] = {
        {bad_id, {400, "Invalid skill ID format"}},
        {{.skill_id = "demo", .source_name = "main", .groups = {}, .editable = true},
         {400, "editable applies only to local directory origins"}},
        {{.skill_id = "demo", .source_name = "main", .groups = {"a", "\t"}, .editable = {}},
         {400, "Group names must not be empty"}},
        {fine, {404, "No marketplace sources configured"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal_of([&] { add_manifest_skill_http(state_, c.request); }), c.refused) << c.request.skill_id;
    }
    EXPECT_EQ(manifest_text(), before);
    // An unreadable manifest is refused only once the cheap checks passed.
    scratch_.write("project/skill-project.toml", "[dependencies\n");
    // With the manifest now broken, the bad ID still gets its own message, so it was refused
    // before the file was read. The fine request, which got a 404 above, now fails on loading, so
    // loading comes before the search for sources.
    EXPECT_EQ(refusal_of([&] { add_manifest_skill_http(state_, bad_id); }).second, "Invalid skill ID format");
    EXPECT_TRUE(
        refusal_of([&] { add_manifest_skill_http(state_, fine); }).second.starts_with("Failed to load skill-project.toml: "));
}

// An entry needs no reconciliation only if the lock holds its ID, lists it as a covered root, and
// agrees on origin and groups. Each case that requires it breaks one of these conditions.
TEST(ReconciliationRequired, OnlyALockedCoveredRootWithTheSameOriginAndGroupsIsReconciled) {
    const fs::path folder = "/p";
    const auto locked = [](std::string id, core::model::Origin origin, std::vector<std::string> groups) {
        core::lock::ProjectLockedSkillEntry entry;
        entry.id = std::move(id);
        entry.origin = std::move(origin);
        entry.groups = std::move(groups);
        return entry;
    };
    core::lock::ProjectLock lock = core::lock::ProjectLock::create();
    lock.skills = {locked("x", core::model::LocalOrigin{"vendor/x", false}, {}),
                   locked("v", core::model::RepositoryOrigin{"default", "v", core::model::parse_version_requirement("1.2.3")}, {}),
                   locked("g", core::model::GitOrigin{"https://h/g.git", core::model::GitRef::tag("v1"), std::nullopt}, {"a", "b"}),
                   locked("uncovered", core::model::ZipUrlOrigin{"https://h/u.zip"}, {})};
    // "uncovered" is locked with the very origin its case uses but is left out here, so only the
    // missing coverage can make it required.
    lock.covered_roots = {"x", "v", "g"};
    // Groups left out stay nullopt. That matches a locked entry with an empty list, as for x, but
    // not one locked with groups, as for g.
    const auto inline_entry = [](core::model::Origin origin, std::optional<std::vector<std::string>> groups = std::nullopt) {
        return DependencySpec{DependencySpec::Inline{std::move(origin), std::move(groups)}};
    };
    const core::model::GitOrigin git{"https://h/g.git", core::model::GitRef::tag("v1"), std::nullopt};
    struct Case {
        std::string id;
        DependencySpec entry;
        bool required;
    };
    // "./skills/../vendor/x" and "vendor/x" name the same folder under /p, so the spelling of a
    // path does not matter, but a different editable flag does. The bare version "1.2.3" matches
    // the locked origin with repository "default", skill "v" and that version. Groups are compared
    // in order: b, a is not a, b.
    const Case cases[] = {
        {"x", inline_entry(core::model::LocalOrigin{"./skills/../vendor/x", false}), false},
        {"x", inline_entry(core::model::LocalOrigin{"vendor/x", true}), true},
        {"x", inline_entry(core::model::LocalOrigin{"vendor/y", false}), true},
        {"v", DependencySpec{"1.2.3"}, false},
        {"v", DependencySpec{"1.2.4"}, true},
        {"g", inline_entry(git, std::vector<std::string>{"a", "b"}), false},
        {"g", inline_entry(git, std::vector<std::string>{"b", "a"}), true},
        {"g", inline_entry(git), true},
        {"uncovered", inline_entry(core::model::ZipUrlOrigin{"https://h/u.zip"}), true},
        {"missing", DependencySpec{"1.0.0"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(reconciliation_required(c.id, c.entry, lock, folder), c.required) << c.id;
    // The same entry counted as reconciled in the table above, so the absent lock alone changes
    // the result.
    EXPECT_TRUE(reconciliation_required("v", DependencySpec{"1.2.3"}, std::nullopt, folder)) << "no lock";
}

}  // namespace
}  // namespace plumewise::server::handlers
