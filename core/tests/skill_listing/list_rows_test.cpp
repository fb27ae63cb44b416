/*
 * Checks how skill listings compare what is wanted, what is locked and what is installed, and
 * which state, owners and problems each row gets. One fixture builds a project with a manifest,
 * the other a global setup with only a lock; both write real skill folders to a scratch directory
 * and keep registry records beside them. Data runs from these inputs through a group selection
 * into the row builder, which reads folder digests where it needs them. Order matters in the
 * setup: a skill is installed before it is locked, because locking records the digest of the
 * folder as it is then, and edited afterwards to make the two disagree.
 */
#include "skill_listing/list_rows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::skill_listing {
namespace {

namespace fs = std::filesystem;
using core::model::LocalOrigin;
using core::model::Origin;
using core::lock::GlobalLockedSkillEntry;
using core::lock::ProjectLockedSkillEntry;
using State = ReconciliationState;
using Selection = std::set<std::string, std::less<>>;

// Registers `skill` in the context as the registry's snapshot would, `records` keeping it.
void put_installed(ListContext& context, std::deque<core::model::SkillDefinition>& records, core::model::SkillDefinition skill) {
    // A deque leaves its elements in place when it grows at the end, so the pointers stored in the
    // context stay valid. In a vector, later records could move the earlier ones and leave those
    // pointers dangling.
    const core::model::SkillDefinition& kept = records.emplace_back(std::move(skill));
    // The map only borrows the record, so `records` must live as long as the context is used.
    // Putting an identifier in again points the map to the newer record.
    context.installed.insert_or_assign(kept.id.str(), &kept);
}

// A project in a scratch folder: skill folders below `skills/`, declarations, lock entries and
// registry records added one by one, as a test needs them.
class ListedProject {
public:
    // Members are all built before this body runs, so the scratch folder can be used here although
    // it is declared last. In the initializer of an earlier member it would not exist yet.
    ListedProject() {
        inputs_.project_root = scratch_.path();
        context_.skills_dir = scratch_.path() / "skills";
    }

    // Only computes the path; nothing is created, and lock() uses that to find out whether a skill
    // is installed.
    fs::path folder(const std::string& id) const { return context_.skills_dir / id; }
    // Where the skill is said to come from. It differs from the installed folder, so a test can
    // tell a path taken from the lock or manifest from one taken from the registry record.
    Origin source(const std::string& id) const { return LocalOrigin{scratch_.path() / "src" / id, false}; }

    // Installs the folder and its registry record at `version`.
    void install(const std::string& id, const std::string& version = "1.0.0") {
        // The version is not written to the file but only to the record, so installing at "2.0.0"
        // gives a version that differs from the lock while the content still matches it.
        scratch_.write(fs::path("skills") / id / "SKILL.md", "---\nname: " + id + "\ndescription: d\n---\n");
        core::model::SkillDefinition skill{.id = core::model::validate_skill_id(id),
                                    .name = id,
                                    .description = "About " + id,
                                    .version = version,
                                    .skill_file = folder(id) / "SKILL.md",
                                    .origin = LocalOrigin{folder(id), false}};
        put_installed(context_, records_, std::move(skill));
    }
    // Without an origin the declaration uses the same source as lock(), so by default manifest and
    // lock agree. A test passes another origin to make them differ. Empty groups leave the skill
    // in the group "default".
    void declare(const std::string& id, std::vector<std::string> groups = {}, std::optional<Origin> origin = {}) {
        inputs_.manifest_ids.push_back(id);
        inputs_.dependencies.push_back({.request = {.origin = origin.value_or(source(id)), .skill_id = id, .groups = groups},
                                        .spec = {}});
    }
    // Locks the skill with the digest of its installed folder (or none without one).
    ProjectLockedSkillEntry& lock(const std::string& id, std::vector<std::string> dependencies = {}) {
        std::optional<std::string> digest;
        // The digest is that of the folder at this moment. A skill that was never installed is
        // locked without one, and an edit after this call no longer matches it.
        if (fs::exists(folder(id))) digest = core::model::content_digest_v2(folder(id));
        lock_.skills.push_back({.id = id,
                                       .name = id,
                                       .origin = source(id),
                                       .resolved = {.version = "1.0.0", .commit_hash = {}, .checksum = digest},
                                       .dependencies = std::move(dependencies)});
        // The reference points into a vector and may dangle once another entry is locked, so
        // callers change the entry at once.
        return lock_.skills.back();
    }
    // Each call appends a bundle of its own with a single member, even when the bundle name was
    // used before.
    void bundle(const std::string& bundle, const std::string& member, const std::string& digest) {
        lock_.bundles.push_back({.id = bundle, .version = "1.0.0", .artifact = "a", .digest = "d",
                                        .members = {{.id = member, .digest = digest, .overridable = true}}});
    }
    // Adds a second file and leaves SKILL.md alone. That is enough to change the digest of the
    // folder, because it covers the whole tree.
    void edit(const std::string& id) const { scratch_.write(fs::path("skills") / id / "extra.md", "edited"); }

    // The inputs as loading gives them: the dependencies in identifier order, the lock shared.
    const ProjectListInputs& inputs() {
        std::sort(inputs_.dependencies.begin(), inputs_.dependencies.end(),
                  [](const auto& a, const auto& b) { return a.request.skill_id < b.request.skill_id; });
        // The lock is copied, so entries changed after this call are seen only when inputs() is
        // called again.
        inputs_.lock = std::make_shared<const core::lock::ProjectLock>(lock_);
        return inputs_;
    }
    // Sorts and copies the inputs first, then selects the roots from those sorted dependencies and
    // builds the rows. Each call has its own FolderDigests object, so an edit between two calls is
    // not hidden by a digest held in an earlier one. With `check` false the outcome lists no
    // problems.
    ListOutcome rows(const GroupFilter& filter = {}, bool check = true) {
        context_.check = check;
        const ProjectListInputs& loaded = inputs();
        core::model::FolderDigests digests;
        return build_project_list_rows(loaded, select_project_roots(loaded.dependencies, filter), context_, digests);
    }

    ProjectListInputs inputs_;
    core::lock::ProjectLock lock_;  ///< what `rows` hands over as the loaded lock
    ListContext context_;
    std::deque<core::model::SkillDefinition> records_;

private:
    plumewise::testing::ScratchDir scratch_;
};

// The map is sorted by identifier, so comparing it says nothing about the order of the rows, and
// two rows with one identifier would show as one.
std::map<std::string, State> states_of(const ListOutcome& outcome) {
    std::map<std::string, State> states;
    for (const ListRow& row : outcome.rows) states[row.id] = row.reconciliation;
    return states;
}

// The result refers into the outcome, which the caller must therefore keep in a variable. A
// missing row throws with its identifier, which fails the test instead of reading past the end.
const ListRow& row_of(const ListOutcome& outcome, const std::string& id) {
    const auto found = std::find_if(outcome.rows.begin(), outcome.rows.end(), [&](const ListRow& r) { return r.id == id; });
    if (found == outcome.rows.end()) throw std::logic_error("no row " + id);
    return *found;
}

TEST(ProjectListRows, ReconcileManifestLockAndFoldersInTheirOrder) {
    ListedProject project;
    project.install("ok");
    project.declare("ok");
    project.lock("ok");

    // In folder and manifest but not in the lock: missing-lock.
    project.install("unlocked");
    project.declare("unlocked");

    // Never installed, so it has neither a folder nor a registry record, and its lock entry holds
    // no digest. The missing content is what the row reports.
    project.declare("absent");
    project.lock("absent");

    project.install("edited");
    project.declare("edited");
    project.lock("edited");
    // The edit has to follow lock(), or the lock would hold the digest of the edited folder and
    // the row would be fine.
    project.edit("edited");

    project.install("undigested");
    project.declare("undigested");
    // The content is unchanged, but without a locked digest there is nothing to compare it with.
    project.lock("undigested").resolved.checksum.reset();

    project.install("moved");
    project.lock("moved");
    // The lock names the default source and the manifest another path. This disagreement is
    // reported although the folder still matches the locked digest.
    project.declare("moved", {}, LocalOrigin{"/elsewhere/moved", false});

    // Installed at 2.0.0 while lock() writes 1.0.0. The digests agree, so the version alone makes
    // this a revision mismatch.
    project.install("newer", "2.0.0");
    project.declare("newer");
    project.lock("newer");

    project.install("stray");

    project.install("linked");
    // Manifest and lock carry the same origin with its flag set to true. The edit that follows
    // would be a content mismatch for "edited", whose flag is false, but here the row stays Ok.
    project.declare("linked", {}, LocalOrigin{project.source("linked").get_if<LocalOrigin>()->path, true});
    project.lock("linked").origin = LocalOrigin{project.source("linked").get_if<LocalOrigin>()->path, true};
    project.edit("linked");

    // The lock records the path relative to the project root; the manifest's is resolved.
    project.install("relative");
    project.declare("relative");
    // Joined to the project root and with the "." step dropped, this is the same path as the
    // declared one, so the origins must compare equal.
    project.lock("relative").origin = LocalOrigin{"src/./relative", false};

    // Registered, but its folder went away: it cannot be digested.
    project.install("vanished");
    project.declare("vanished");
    project.lock("vanished");
    // The registry record stays, unlike for "absent", which never had one. That is why this row
    // ends as integrity-error and not as missing-content.
    fs::remove_all(project.folder("vanished"));

    const ListOutcome outcome = project.rows();
    // Eleven rows: three are Ok, one is extraneous, and the remaining seven are the problems
    // checked next.
    EXPECT_EQ(states_of(outcome), (std::map<std::string, State>{{"absent", State::MissingContent},
                                                                {"edited", State::ContentMismatch},
                                                                {"linked", State::Ok},
                                                                {"moved", State::IntentMismatch},
                                                                {"newer", State::RevisionMismatch},
                                                                {"ok", State::Ok},
                                                                {"relative", State::Ok},
                                                                {"stray", State::Extraneous},
                                                                {"undigested", State::InsufficientIntegrity},
                                                                {"unlocked", State::MissingLock},
                                                                {"vanished", State::IntegrityError}}));
    // An extraneous skill that nothing declares is shown but not counted.
    EXPECT_EQ(outcome.problems,
              (std::vector<std::string>{"absent: missing-content", "edited: content-mismatch", "moved: intent-mismatch",
                                        "newer: revision-mismatch", "undigested: insufficient-integrity",
                                        "unlocked: missing-lock", "vanished: integrity-error"}));
    // The same project listed without checking reports no problems at all, so the states above do
    // not count against a plain listing.
    EXPECT_TRUE(project.rows({}, false).problems.empty());
}

TEST(ProjectListRows, FillPresenceFlagsOwnersAndVersions) {
    ListedProject project;
    project.install("root");
    project.declare("root", {"dev"});
    project.lock("root", {"child"});
    project.install("child", "1.2.0");
    // The entry is changed through the reference before anything else is locked. Depth 1 marks it
    // as a dependency and not a root.
    ProjectLockedSkillEntry& child_entry = project.lock("child");
    child_entry.groups = {"dev"};
    child_entry.depth = 1;
    // Declared only. With both the folder and the lock entry missing, the missing lock decides the
    // state, as the check on its reconciliation shows.
    project.declare("absent");
    project.install("stray");

    const ListOutcome outcome = project.rows();
    const ListRow& child = row_of(outcome, "child");
    EXPECT_EQ(child.owners, (std::vector<std::string>{"root"}));
    EXPECT_FALSE(child.in_manifest);
    // The child is not in the manifest, yet it is not reported as missing from it, because the
    // declared "root" needs it. For "stray", which nothing needs, the same flag is true.
    EXPECT_FALSE(child.missing_from_manifest);
    // The shown version is the installed 1.2.0 and not the locked 1.0.0; both are also given
    // separately.
    EXPECT_EQ(child.version, "1.2.0");
    EXPECT_EQ(child.locked_version, "1.0.0");
    EXPECT_EQ(child.actual_version, "1.2.0");
    EXPECT_EQ(child.groups, (std::vector<std::string>{"dev"}));
    EXPECT_EQ(child.description, "About child");
    EXPECT_EQ(child.source_type, "local");
    // The path comes from the lock entry. The registry record would have given the installed
    // folder instead.
    EXPECT_EQ(child.source_path, project.source("child").get_if<LocalOrigin>()->path.string());
    EXPECT_EQ(child.reconciliation, State::RevisionMismatch);

    const ListRow& absent = row_of(outcome, "absent");
    EXPECT_EQ(absent.owners, (std::vector<std::string>{"absent"}));
    EXPECT_TRUE(absent.missing_from_folder && absent.missing_from_lock);
    EXPECT_EQ(absent.desired_constraint, "local");
    // A dash stands in for the description when no installed record supplies one.
    EXPECT_EQ(absent.description, "-");
    EXPECT_FALSE(absent.version || absent.locked_version || absent.source_path);
    EXPECT_EQ(absent.reconciliation, State::MissingLock);

    const ListRow& stray = row_of(outcome, "stray");
    EXPECT_TRUE(stray.missing_from_manifest && stray.missing_from_lock && stray.extraneous);
    // With neither a declaration nor a lock entry, the registry record is the only source left,
    // and its origin is the installed folder.
    EXPECT_EQ(stray.source_path, project.folder("stray").string());
    EXPECT_TRUE(stray.owners.empty());

    std::vector<std::string> ids;
    for (const ListRow& row : outcome.rows) ids.push_back(row.id);
    // Rows are sorted by identifier: "root" was added first and comes third.
    EXPECT_EQ(ids, (std::vector<std::string>{"absent", "child", "root", "stray"}));
}

// Nothing is installed or locked here, so the constraint can only come from the manifest: the
// version requirement as written, or "latest" when there is none.
TEST(ProjectListRows, RepositoryDependenciesAskForTheirVersionOrTheLatest) {
    ListedProject project;
    project.declare("pinned", {}, core::model::RepositoryOrigin{"main", "pinned", foundation::semver::VersionReq::parse("^1.2")});
    project.declare("open", {}, core::model::RepositoryOrigin{"main", "open", std::nullopt});
    const ListOutcome outcome = project.rows();
    EXPECT_EQ(row_of(outcome, "pinned").desired_constraint, "^1.2");
    EXPECT_EQ(row_of(outcome, "open").desired_constraint, "latest");
}

TEST(ProjectListRows, GroupFiltersExcludeRootsAndWhatOnlyTheyNeed) {
    ListedProject project;
    project.install("app");
    project.declare("app");
    // "shared" is needed by both roots and "lint-rules" by "lint" alone, so leaving out "lint" may
    // take away only the second.
    project.lock("app", {"shared"});
    project.install("lint");
    project.declare("lint", {"dev"});
    project.lock("lint", {"shared", "lint-rules"});
    project.install("shared");
    project.lock("shared").depth = 1;
    project.lock("lint-rules").depth = 1;  // not installed: excluded, not missing

    // Without "dev" the root "lint" drops out and takes "lint-rules" with it, while "shared" is
    // still reached from "app" and stays Ok.
    const ListOutcome without_dev = project.rows({.only = std::nullopt, .without = std::vector<std::string>{"dev"}});
    EXPECT_EQ(states_of(without_dev), (std::map<std::string, State>{{"app", State::Ok},
                                                                    {"lint", State::Excluded},
                                                                    {"lint-rules", State::Excluded},
                                                                    {"shared", State::Ok}}));
    EXPECT_TRUE(without_dev.problems.empty());

    // "app" was declared without groups and "lint" only in "dev", so asking for "default" alone
    // excludes "lint" too.
    const ListOutcome only_default = project.rows({.only = std::vector<std::string>{"default"}, .without = std::nullopt});
    EXPECT_EQ(row_of(only_default, "lint").reconciliation, State::Excluded);
    // Without a filter "lint-rules" is wanted again, and its missing folder becomes a problem. The
    // filter alone had kept it out of the list.
    EXPECT_EQ(project.rows().problems, (std::vector<std::string>{"lint-rules: missing-content"}));
}

TEST(ProjectListRows, UnknownGroupsAreRefusedOnlyFirstThenWithout) {
    ListedProject project;
    project.declare("lint", {"dev"});
    // Turns the outcome into text, so that a refusal and its absence can be compared in the same
    // way. Other exceptions pass through and fail the test.
    const auto refusal = [&](const GroupFilter& filter) {
        try {
            project.rows(filter);
        } catch (const project_apply::RequestRefusal& refusal) {
            return std::string(refusal.what());
        }
        return std::string("no refusal");
    };
    // Both lists contain an unknown group. "dev" is known through "lint", so the first unknown one
    // is "ops", and "qa" from the other list is not mentioned.
    EXPECT_EQ(refusal({.only = std::vector<std::string>{"dev", "ops"}, .without = std::vector<std::string>{"qa"}}),
              "Unknown group 'ops'");
    EXPECT_EQ(refusal({.only = std::nullopt, .without = std::vector<std::string>{"qa"}}),
              "Unknown group 'qa'");
    // "default" is accepted although the only declared skill belongs to "dev".
    EXPECT_EQ(refusal({.only = std::vector<std::string>{"default", "dev"}, .without = std::nullopt}), "no refusal");
}

TEST(ProjectListRows, BundleMembersAreCheckedAgainstTheirOwnersDigests) {
    ListedProject project;
    // These skills are neither declared nor locked one by one, so their owners come from the
    // bundles below and from the override.
    for (const std::string id : {"agreed", "conflict", "overridden", "legacy-beside-current", "edited-member"}) {
        project.install(id);
    }
    // Reads the folder at the time of the call, so the digest for "edited-member" has to be taken
    // before that folder is edited.
    const auto digest = [&](const std::string& id) { return core::model::content_digest_v2(project.folder(id)); };
    // Has the prefix and length of a current digest but matches none of the folders, so it stands
    // for a bundle that wants other content.
    const std::string other = "sha256-tree-v2:" + std::string(64, '0');

    project.bundle("kit", "agreed", digest("agreed"));
    project.bundle("team", "agreed", digest("agreed"));
    // One of the two bundles agrees with the folder, but they disagree with each other, and that
    // is enough for an ownership conflict.
    project.bundle("kit", "conflict", digest("conflict"));
    project.bundle("team", "conflict", other);
    project.bundle("kit", "overridden", digest("overridden"));
    project.bundle("team", "overridden", other);
    // The bundles disagree just as for "conflict". The override names the digest of the installed
    // folder and settles it, so the row is Ok.
    project.lock_.overrides.push_back({.id = "overridden", .origin = "o", .digest = digest("overridden")});
    // A legacy digest beside a current one is no conflict; the current one matches.
    project.bundle("kit", "legacy-beside-current", std::string(64, 'a'));
    project.bundle("team", "legacy-beside-current", digest("legacy-beside-current"));
    project.bundle("kit", "edited-member", digest("edited-member"));
    project.edit("edited-member");

    const ListOutcome outcome = project.rows();
    EXPECT_EQ(states_of(outcome), (std::map<std::string, State>{{"agreed", State::Ok},
                                                                {"conflict", State::OwnershipConflict},
                                                                {"edited-member", State::ContentMismatch},
                                                                {"legacy-beside-current", State::Ok},
                                                                {"overridden", State::Ok}}));
    const ListRow& overridden = row_of(outcome, "overridden");
    // Both bundles remain listed as owners beside the override; an override adds an owner and does
    // not replace the others.
    EXPECT_EQ(overridden.owners, (std::vector<std::string>{"bundle:kit", "bundle:team", "personal-override"}));
    EXPECT_TRUE(overridden.in_lock && overridden.override_active && !overridden.missing_from_manifest);
}

// Installs `count` locked skills, digests each once through the listing, and stays fast.
TEST(ProjectListRows, AThousandSkillsAreEachDigestedOnce) {
    constexpr int kCount = 1000;
    ListedProject project;
    for (int i = 0; i < kCount; ++i) {
        const std::string id = "skill-" + std::to_string(i);
        project.install(id);
        project.declare(id);
        // Pairs: every odd skill needs the even one before it.
        project.lock(id, i % 2 == 1 ? std::vector<std::string>{"skill-" + std::to_string(i - 1)} : std::vector<std::string>{});
    }
    // Counts readings per folder, so that a second reading of one folder is seen even if another
    // folder was skipped. The digests made by lock() during setup bypass these counters.
    std::map<fs::path, int> current_readings;
    int legacy_readings = 0;
    // The two readers do the real work after counting. The first serves current digests, the
    // second legacy ones.
    core::model::FolderDigests digests(
        [&](const fs::path& folder) {
            ++current_readings[folder];
            return core::model::content_digest_v2(folder);
        },
        [&](const fs::path& folder) {
            ++legacy_readings;
            return core::model::legacy_content_digest(folder);
        });
    // Taken before the clock starts, so that sorting the dependencies and copying the lock are not
    // part of the measured time.
    const ProjectListInputs& inputs = project.inputs();
    // A steady clock does not jump when the system time is set, so the difference is a true
    // duration.
    const auto started = std::chrono::steady_clock::now();
    const ListOutcome outcome =
        build_project_list_rows(inputs, select_project_roots(inputs.dependencies, {}), project.context_, digests);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(outcome.rows.size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(std::all_of(outcome.rows.begin(), outcome.rows.end(),
                            [](const ListRow& row) { return row.reconciliation == State::Ok && !row.owners.empty(); }));
    // The size proves that all 1000 folders were read, and the next check that none was read
    // twice.
    EXPECT_EQ(current_readings.size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(std::all_of(current_readings.begin(), current_readings.end(), [](const auto& entry) { return entry.second == 1; }));
    // Every locked digest here is a current one, so the legacy reader has no reason to run.
    EXPECT_EQ(legacy_readings, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Holds a global lock, registry records and skill folders that lie directly in the scratch
// directory. There is no manifest: what is wanted follows from the lock's covered roots and
// dependency lists.
class GlobalListRows : public ::testing::Test {
protected:
    GlobalListRows() { context_.skills_dir = scratch_.path(); }

    void install(const std::string& id, const std::string& version = "1.0.0") {
        scratch_.write(fs::path(id) / "SKILL.md", "---\nname: " + id + "\n---\n");
        put_installed(context_, records_, core::model::SkillDefinition{.id = core::model::validate_skill_id(id),
                                                                      .name = id,
                                                                      .version = version,
                                                                      .origin = LocalOrigin{scratch_.path() / id, false}});
    }
    GlobalLockedSkillEntry& lock(const std::string& id, std::vector<std::string> dependencies = {},
                                 std::vector<std::string> groups = {}) {
        std::optional<std::string> digest;
        if (fs::exists(scratch_.path() / id)) digest = core::model::content_digest_v2(scratch_.path() / id);
        // The locked origin is a git one while the installed record has a local one. Such rows
        // still come out Ok, so this difference does not count as a mismatch.
        lock_.skills.push_back({.id = id,
                                .name = id,
                                .origin = core::model::GitOrigin{.url = "https://example.com/" + id + ".git"},
                                .resolved = {.version = "1.0.0", .commit_hash = {}, .checksum = digest},
                                .dependencies = std::move(dependencies),
                                .groups = std::move(groups)});
        return lock_.skills.back();
    }
    // The selection is made from the lock itself, so a test must finish its entries and covered
    // roots before calling this. Checking is always on.
    ListOutcome rows(const GroupFilter& filter = {}) {
        context_.check = true;
        core::model::FolderDigests digests;
        return build_global_list_rows(lock_, select_global_skills(lock_, filter), context_, digests);
    }

    plumewise::testing::ScratchDir scratch_;
    core::lock::GlobalLock lock_;
    ListContext context_;
    std::deque<core::model::SkillDefinition> records_;
};

TEST_F(GlobalListRows, OwnersComeFromRootsAndDependencyLists) {
    install("app");
    lock("app", {"lib"});
    install("tool");
    lock("tool", {"lib"});
    install("lib");
    lock("lib");
    // "lib" is left out, so it is known only through the two roots that need it.
    lock_.covered_roots = {"app", "tool"};

    const ListOutcome outcome = rows();
    // "lib" gets one owner for each covered root that reaches it and one for each entry that lists
    // it as a dependency. Here both are "app" and "tool", which makes four.
    EXPECT_EQ(row_of(outcome, "lib").owners,
              (std::vector<std::string>{"global-root:app", "global-root:tool", "required-by:app", "required-by:tool"}));
    EXPECT_EQ(row_of(outcome, "app").owners, (std::vector<std::string>{"direct:global"}));
    EXPECT_EQ(row_of(outcome, "lib").desired_constraint, "https://example.com/lib.git");
    EXPECT_EQ(row_of(outcome, "lib").source_type, "git");
    EXPECT_TRUE(outcome.problems.empty());
}

TEST_F(GlobalListRows, StatesAndProblemsHaveNoSelectionCondition) {
    lock("absent");
    install("newer", "2.0.0");
    lock("newer");
    install("undigested");
    lock("undigested").resolved.checksum.reset();
    install("stray");
    install("dev-tool");
    lock("dev-tool", {}, {"dev"});
    // "dev-tool" must be among the covered roots, because only their groups are known and the
    // filter below names "dev".
    lock_.covered_roots = {"absent", "newer", "undigested", "dev-tool"};

    const ListOutcome outcome = rows({.only = std::nullopt, .without = std::vector<std::string>{"dev"}});
    EXPECT_EQ(states_of(outcome), (std::map<std::string, State>{{"absent", State::MissingContent},
                                                                {"dev-tool", State::Excluded},
                                                                {"newer", State::RevisionMismatch},
                                                                {"stray", State::Extraneous},
                                                                {"undigested", State::InsufficientIntegrity}}));
    // Unlike in a project, the extraneous "stray" counts as a problem. The excluded "dev-tool"
    // does not.
    EXPECT_EQ(outcome.problems, (std::vector<std::string>{"absent: missing-content", "newer: revision-mismatch",
                                                          "stray: extraneous", "undigested: insufficient-integrity"}));
    const ListRow& stray = row_of(outcome, "stray");
    // There is no manifest to be missing from, so that flag stays false even for a skill that
    // nothing asks for.
    EXPECT_TRUE(stray.missing_from_lock && stray.extraneous && !stray.missing_from_manifest && stray.owners.empty());
}

// Each row finds its own entry among many; of two entries of one identifier the first stands.
TEST_F(GlobalListRows, EachRowTakesTheFirstLockEntryOfItsIdentifier) {
    for (int i = 0; i < 300; ++i) {
        const std::string id = "skill-" + std::to_string(i);
        // Every third skill is installed at 2.0.0 against a locked 1.0.0, so neighbouring rows
        // expect different states and a row matched with the wrong entry can be noticed.
        install(id, i % 3 == 0 ? "2.0.0" : "1.0.0");
        lock(id);
        lock_.covered_roots.push_back(id);
    }
    // A second entry for a skill installed at 1.0.0. If it were used, the row would show 2.0.0 as
    // locked and a revision mismatch; the loop expects 1.0.0 and Ok.
    lock("skill-1").resolved.version = "2.0.0";

    const ListOutcome outcome = rows();
    // There are 301 lock entries but 300 rows, since the repeated identifier gets no row of its
    // own.
    ASSERT_EQ(outcome.rows.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        const ListRow& row = row_of(outcome, "skill-" + std::to_string(i));
        EXPECT_EQ(row.reconciliation, i % 3 == 0 ? State::RevisionMismatch : State::Ok) << row.id;
        EXPECT_EQ(row.locked_version, "1.0.0") << row.id;
    }
}

TEST_F(GlobalListRows, KnowOnlyTheGroupsOfCoveredRoots) {
    lock("lib", {}, {"dev"});
    // No root is covered yet, so no group is known, and even "default" is refused.
    EXPECT_THROW(rows({.only = std::vector<std::string>{"default"}, .without = std::nullopt}), project_apply::RequestRefusal);
    lock_.covered_roots = {"lib"};
    EXPECT_NO_THROW(rows({.only = std::vector<std::string>{"dev"}, .without = std::nullopt}));
    // The only covered root is in "dev", so "default" is still unknown. A project, by contrast,
    // accepts "default" even when no declared skill is in it.
    EXPECT_THROW(rows({.only = std::vector<std::string>{"default"}, .without = std::nullopt}), project_apply::RequestRefusal);
}

}  // namespace
}  // namespace plumewise::core::skill_listing
