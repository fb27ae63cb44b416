// Labelling a project change: what the lock, the resolution and the installed folders say about
// each root, checked on real folders and digests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;

const model::Origin kZip = model::ZipUrlOrigin{"https://example.com/a.zip"};

// Runs the labelling on hand-made facts. The lock stays in memory while the installed folders are
// real, so a test can let the lock, the resolution or the folder drift apart from the other two.
class ChangePlanTest : public ::testing::Test {
protected:
    fs::path root() const { return dir_.path(); }
    fs::path skills() const { return root() / "skills"; }

    /// An installed folder for `id` and the lock entry an earlier apply would have written.
    lock::ProjectLockedSkillEntry installed(const std::string& id, std::vector<std::string> groups = {}) const {
        const fs::path folder = dir_.write("skills/" + id + "/SKILL.md", "---\nname: " + id + "\n---\n");
        lock::ProjectLockedSkillEntry entry;
        entry.id = id;
        entry.origin = kZip;
        // The digest is fixed at this moment; an edit to the folder after this makes it disagree
        // with the entry.
        entry.resolved = lock::Resolved{"1.0.0", std::nullopt, model::content_digest_v2(folder.parent_path())};
        entry.groups = std::move(groups);
        return entry;
    }
    // Copies origin and resolution from the entry, so a node built this way differs from the lock
    // in its groups at most.
    static NodeFacts node_of(const lock::ProjectLockedSkillEntry& entry, std::vector<std::string> groups) {
        return NodeFacts{.id = entry.id, .origin = entry.origin, .resolved = entry.resolved, .groups = std::move(groups)};
    }
    PlannedChange label(const NodeFacts& node, const lock::ProjectLock* lock,
                        const model::Origin& requested = kZip) const {
        // Verification reads the installed folder again at each call, so the same node and lock
        // can give other labels after an edit on disk. The vector runs parallel to the list of
        // nodes, here one of each.
        const std::vector<bool> verified{node_verified(node, lock, skills(), root())};
        return label_root(ChangeRequest{.origin = requested}, node.id, {node}, verified, lock, root());
    }

    plumewise::testing::ScratchDir dir_;
};

TEST_F(ChangePlanTest, EachRootGetsTheLabelsOfWhatDiffersFromTheLock) {
    // The lock holds the groups b, a, a and the node a, b. The unchanged case below has no "groups
    // changed", so neither order nor duplicates count as a difference.
    const lock::ProjectLockedSkillEntry entry = installed("a", {"b", "a", "a"});
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {entry};
    const NodeFacts same = node_of(entry, {"a", "b"});

    // Without a lock there is nothing to compare with: content, groups and ownership count as
    // changed and no current revision is known, but the origin is not called changed.
    const PlannedChange unknown = label(same, nullptr);
    EXPECT_EQ(unknown.changes, (std::vector<std::string>{"resolved content changed", "groups changed",
                                                         "dependency ownership changed"}));
    EXPECT_FALSE(unknown.origin_changed);
    EXPECT_TRUE(unknown.content_changed);
    EXPECT_EQ(unknown.current_revision, std::nullopt);

    const PlannedChange unchanged = label(same, &lock);
    EXPECT_EQ(unchanged.changes, std::vector<std::string>{});
    // The revision is the locked version, as the entry has no commit hash.
    EXPECT_EQ(unchanged.current_revision, std::optional<std::string>("1.0.0"));

    // The node's resolution still equals the locked one, so the content label stays away. What
    // fails is the check of the folder against its digest, and that shows as changed dependency
    // ownership.
    std::ofstream(skills() / "a/SKILL.md", std::ios::app) << "edited\n";
    EXPECT_EQ(label(same, &lock).changes, std::vector<std::string>{"dependency ownership changed"});

    // The node keeps its old origin and only the request names another, so the label comes from
    // the request. The folder is still edited, yet the ownership label is not added beside the
    // origin one.
    const PlannedChange moved = label(same, &lock, model::ZipUrlOrigin{"https://example.com/other.zip"});
    EXPECT_EQ(moved.changes, std::vector<std::string>{"origin changed"});
    EXPECT_TRUE(moved.origin_changed);
}

TEST_F(ChangePlanTest, ALocalRequestOutsideTheProjectCarriesTheWarning) {
    // The temporary folder exists, which `canonical` demands, and does not lie below the project
    // root. Links in its path are resolved.
    const fs::path outside = fs::canonical(fs::temp_directory_path());
    const model::Origin local = model::LocalOrigin{outside, false};
    const NodeFacts node{.id = "tool", .origin = local, .resolved = {"1.0.0", std::nullopt, std::nullopt}};
    // No lock is passed, so the warning rests on the request and the project root alone.
    const PlannedChange change = label(node, nullptr, local);
    ASSERT_EQ(change.diagnostics.size(), 1u);
    EXPECT_TRUE(change.diagnostics[0].starts_with("dependencies.tool.origin.path is outside the project ("));
}

TEST_F(ChangePlanTest, SkipTransitiveRefusesTheFirstNodeWithDependencies) {
    // `leaf` comes first but has no dependencies, so the refusal has to pass over it and name
    // `app`. With the flag off the same nodes are accepted.
    const std::vector<NodeFacts> nodes = {NodeFacts{.id = "leaf"}, NodeFacts{.id = "app", .dependencies = {"leaf"}}};
    EXPECT_NO_THROW(check_skip_transitive(false, nodes));
    try {
        check_skip_transitive(true, nodes);
        FAIL() << "no refusal";
    } catch (const ServiceError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Configuration error: app has required dependencies; skip_transitive cannot produce a complete "
                  "installation");
    }
}

}  // namespace
}  // namespace plumewise::core::project_apply
