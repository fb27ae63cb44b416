/*
 * Tests that installing a skill from locked facts gives back the content those facts describe, or
 * fails with an exact message. The usual path is an online install that fills the cache and yields
 * `fetched.resolved`, then a second install on the Locked or Offline road that takes those facts
 * as input. Download counters and a cleared Git cache tell whether content came from the cache or
 * from the network. Two fixtures add a served Git repository and an HTTP registry to the shared
 * install fixture; the pinning test needs neither and calls its function directly.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "../registry/registry_test_support.hpp"
#include "install_test_support.hpp"
#include "plumewise/core/install/lock_restore.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using plumewise::testing::GitDaemon;
using plumewise::testing::GitRepo;
using plumewise::testing::GitRepos;
using placement::DependencyRequest;
using placement::InstalledSkill;
using test::Road;

using LockRestoreTest = test::InstallFixture;

TEST_F(LockRestoreTest, AZipUrlIsRestoredOfflineOnlyAfterAnOnlineFetch) {
    // Atomic because the server's handler raises it while the test body reads it.
    std::atomic<int> downloads{0};
    plumewise::testing::TestHttpServer host;
    const std::string archive = test::zip_of({{"tool/SKILL.md", test::skill_md("tool", "3.0.0")}});
    host.routes().Get("/tool.zip", [&](const httplib::Request&, httplib::Response& response) {
        ++downloads;
        response.set_content(archive, "application/zip");
    });
    host.start();
    const model::Origin origin = model::ZipUrlOrigin{host.url("/tool.zip")};

    // The cache is still empty, so the offline road has to fail, and the zero count shows that it
    // failed without asking the server first.
    EXPECT_EQ(service_error_text([&] { install(origin, Road::Offline); }),
              "Configuration error: offline cache has no verified artifact for ZIP URL '" + host.url("/tool.zip") + "'");
    EXPECT_EQ(downloads, 0);

    const InstalledSkill online = install(origin);
    EXPECT_EQ(downloads, 1);
    // The first pass gives no locked facts, so the ZIP URL alone must lead to the cached artifact;
    // the second pass also holds that artifact to the facts of the online install.
    for (const std::optional<lock::Resolved>& facts : {std::optional<lock::Resolved>(), std::optional(online.fetched.resolved)}) {
        const InstalledSkill restored = install(origin, Road::Offline, facts, "tool");
        EXPECT_EQ(restored.skill_id, "tool");
        // The cache folder is named after the SHA-256 of the archive bytes, not after the URL or
        // the version 3.0.0.
        EXPECT_EQ(restored.fetched.skill_dir, cache() / "zip" / foundation::crypto::sha256_hex(archive));
        EXPECT_EQ(restored.fetched.resolved, online.fetched.resolved);
    }
    EXPECT_EQ(downloads, 1) << "offline never downloads";
}

TEST_F(LockRestoreTest, LockedFactsMustMatchTheFetchedContent) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // the legacy digest notice is given once per process
    const fs::path folder = write_skill("src/tool", "tool");
    const model::Origin origin = model::LocalOrigin{"src/tool", false};
    const lock::Resolved fetched = install(origin).fetched.resolved;
    // Copies the fetched facts and changes one field, so each failing case below can be blamed on
    // that field alone.
    const auto with = [&](auto change) {
        lock::Resolved facts = fetched;
        change(facts);
        return facts;
    };
    const struct {
        std::string label;
        lock::Resolved facts;
        std::string error;
    } cases[] = {
        {"the same facts", fetched, "(no error)"},
        {"a legacy digest of the same content", with([&](lock::Resolved& f) { f.checksum = model::legacy_content_digest(folder); }),
         "(no error)"},
        {"another version", with([](lock::Resolved& f) { f.version = "2.0.0"; }),
         "Validation error: locked version for 'tool' is 2.0.0, but the origin produced 1.0.0"},
        {"a commit", with([](lock::Resolved& f) { f.commit_hash = "abc"; }),
         "Validation error: locked commit for 'tool' does not match the fetched commit"},
        {"other content", with([](lock::Resolved& f) { f.checksum = "sha256-tree-v2:" + std::string(64, '0'); }),
         "Validation error: locked checksum for 'tool' does not match the fetched contents"},
    };
    // Capturing starts before the loop because the notice is printed by whichever install first
    // meets the legacy digest. One capture spans both roads, as the second road prints no notice
    // of its own.
    core::test::CapturedStderr captured;
    for (const Road road : {Road::Locked, Road::Offline}) {
        for (const auto& c : cases) {
            EXPECT_EQ(service_error_text([&] { install(origin, road, c.facts, "tool"); }), c.error) << c.label;
        }
    }
    EXPECT_NE(captured.text().find("accepted a legacy content digest"), std::string::npos);

    // Reachable only for callers that skip the install step's own check of the facts.
    EXPECT_EQ(service_error_text([&] {
                  verify_locked_facts("tool", model::Origin::Kind::Local, false, with([](lock::Resolved& f) { f.checksum.reset(); }),
                                      fetched, folder);
              }),
              "Validation error: locked skill 'tool' has no checksum; run an explicit update to establish verified "
              "contents");
}

// The locked facts here hold a version and nothing else. For a skill that is not editable a
// missing checksum is an error, as the test above shows, but an editable folder may change at any
// time, so only its version is compared. The skill is also used in place: `skill_dir` is the
// project's own folder, not a cache entry.
TEST_F(LockRestoreTest, AnEditableSkillIsHeldToItsVersionButNotItsContent) {
    write_skill("mine/tool", "tool", "1.4.0");
    const model::Origin origin = model::LocalOrigin{project() / "mine/tool", true};

    const InstalledSkill installed = install(origin, Road::Locked, lock::Resolved{.version = "1.4.0"}, "tool");
    EXPECT_EQ(installed.fetched.skill_dir, project() / "mine/tool");
    EXPECT_EQ(installed.dependencies, std::vector<DependencyRequest>{}) << "no skill-project.toml, no dependencies";

    EXPECT_EQ(service_error_text([&] { install(origin, Road::Locked, lock::Resolved{.version = "1.3.0"}, "tool"); }),
              "Validation error: locked version for 'tool' is 1.3.0, but the origin produced 1.4.0");
}

// The requested name is compared with the name in the fetched SKILL.md. A local origin gives the
// bare name `tool`, so even `acme/tool` is refused here, while the registry test below accepts the
// same pair because its origin is itself scoped.
TEST_F(LockRestoreTest, ContentOfAnotherSkillIsRefused) {
    write_skill("src/tool", "tool");
    const model::Origin origin = model::LocalOrigin{"src/tool", false};

    for (const std::string requested : {"other", "acme/tool"}) {
        EXPECT_EQ(service_error_text([&] { install(origin, Road::Online, std::nullopt, requested); }),
                  "Validation error: origin for '" + requested +
                      "' produced skill 'tool'; refusing to install under the wrong identity");
    }
    EXPECT_EQ(install(origin, Road::Online, std::nullopt, "tool").skill_id, "tool");
}

// Pinning swaps only the part of an origin that can move. For Git the branch `main` becomes the
// locked commit while URL and subfolder stay; for a repository `^1` becomes `=1.2.3`. A ZIP URL
// has no revision to replace and comes back equal.
TEST(PinOriginToLockedFacts, TakesTheLockedRevisionAndKeepsTheRest) {
    const lock::Resolved locked{.version = "1.2.3", .commit_hash = std::string(40, 'a')};
    const model::Origin git = model::GitOrigin{"https://git.example/s.git", model::GitRef::branch("main"), "skills/a"};
    EXPECT_EQ(pin_origin_to_locked_facts(git, locked, "a"),
              model::Origin(model::GitOrigin{"https://git.example/s.git", model::GitRef::commit(std::string(40, 'a')), "skills/a"}));
    EXPECT_EQ(pin_origin_to_locked_facts(model::RepositoryOrigin{"main", "a", model::parse_version_requirement("^1")}, locked, "a"),
              model::Origin(model::RepositoryOrigin{"main", "a", model::parse_version_requirement("=1.2.3")}));
    const model::Origin zip = model::ZipUrlOrigin{"https://host.example/a.zip"};
    EXPECT_EQ(pin_origin_to_locked_facts(zip, locked, "a"), zip);

    // A locked version is text until it is pinned, so a malformed one surfaces here. The error
    // names the skill and quotes the version as it stood in the lock, without the `=` that pinning
    // puts before it.
    EXPECT_EQ(service_error_text([&] {
                  pin_origin_to_locked_facts(model::RepositoryOrigin{"main", "a", std::nullopt}, lock::Resolved{.version = ">> 1"}, "a");
              }),
              "Validation error: locked repository skill 'a' has an invalid version: Invalid constraint format: >> 1");
}

/// A repository whose skill a, in skills/a, depends on its sibling skills/b.
class LockRestoreGitTest : public test::InstallFixture {
protected:
    LockRestoreGitTest() : repo_(repos_.create("skills")) {
        // The dependency path `../b` is relative to the folder of skill a, so it points to
        // skills/b within the same commit. The commit id is kept as the revision the tests later
        // lock to.
        first_ = repo_.commit({{"skills/a/SKILL.md", test::skill_md("a", "1.0.0")},
                               {"skills/a/skill-project.toml",
                                "[dependencies]\nb = { origin = { type = \"local\", path = \"../b\" } }\n"},
                               {"skills/b/SKILL.md", test::skill_md("b")}});
    }

    model::Origin on_main(const char* subdir) const { return model::GitOrigin{daemon_.url("skills"), model::GitRef::branch("main"), subdir}; }
    // Drops the cached Git checkouts, so that a later install must either fetch again or fail.
    void clean_git_entries() const { fs::remove_all(cache() / "git"); }

    // The order of these members matters: `repo_` refers into `repos_`, and the daemon is built
    // from `repos_`, so `repos_` must be constructed first and destroyed last.
    GitRepos repos_;
    GitRepo& repo_;
    GitDaemon daemon_{repos_};
    std::string first_;
};

TEST_F(LockRestoreGitTest, ALockedBranchInstallsTheLockedCommitAfterTheBranchMoved) {
    const InstalledSkill online = install(on_main("skills/a"));
    EXPECT_EQ(online.fetched.resolved.commit_hash, first_);
    // The sibling's local path has been turned into a Git origin with the same URL and branch and
    // the subfolder skills/b, since a relative path means nothing outside the checkout.
    EXPECT_EQ(online.dependencies, (std::vector<DependencyRequest>{{on_main("skills/b"), "b", {}}}));

    // Moves the branch from 1.0.0 to 2.0.0. The unlocked install follows it, which proves that the
    // branch really moved before the locked install is tried.
    repo_.commit({{"skills/a/SKILL.md", test::skill_md("a", "2.0.0")}});
    EXPECT_EQ(install(on_main("skills/a")).fetched.resolved.version, "2.0.0");
    clean_git_entries();

    // With the checkouts gone, the locked commit has to be fetched anew although `main` now points
    // past it. The result must equal the first install's facts, version 1.0.0 and `first_`
    // included.
    const InstalledSkill locked = install(on_main("skills/a"), Road::Locked, online.fetched.resolved, "a");
    EXPECT_EQ(locked.fetched.resolved, online.fetched.resolved);
    EXPECT_EQ(locked.origin, on_main("skills/a")) << "the lock keeps following the branch";
}

TEST_F(LockRestoreGitTest, OfflineAGitSkillComesOnlyFromTheCache) {
    // Without locked facts the offline road needs a recorded revision for the branch, and no
    // online install has made one yet.
    EXPECT_EQ(service_error_text([&] { install(on_main("skills/a"), Road::Offline); }),
              "Configuration error: offline cache has no resolved revision for Git ref '" + daemon_.url("skills") +
                  "'; run an online install first");

    const lock::Resolved locked = install(on_main("skills/a")).fetched.resolved;
    const InstalledSkill restored = install(on_main("skills/a"), Road::Offline);
    EXPECT_EQ(restored.fetched.resolved, locked);
    EXPECT_EQ(restored.fetched.skill_dir, cache() / "git" / *locked.commit_hash / "skills/a");
    EXPECT_EQ(restored.dependencies, (std::vector<DependencyRequest>{{on_main("skills/b"), "b", {}}}));

    clean_git_entries();
    // The locked facts already give the commit, so this time the lookup gets past the revision and
    // fails on the missing checkout. The message therefore names the commit and not the branch.
    EXPECT_EQ(service_error_text([&] { install(on_main("skills/a"), Road::Offline, locked, "a"); }),
              "Configuration error: required offline artifact is missing from the cache: Git { sha: \"" + first_ + "\" }");
}

/// A registry "reg" offering acme/tool at 1.2.3 and 1.3.0, whose packages call the skill tool.
class LockRestoreRegistryTest : public test::InstallFixture {
protected:
    LockRestoreRegistryTest() {
        std::string index;
        for (const std::string version : {"1.2.3", "1.3.0"}) {
            const std::string package = test::zip_of({{"tool/SKILL.md", test::skill_md("tool", version)}});
            const std::string path = "/pkg/" + version + ".zip";
            index += core::test::index_line(version, core::test::checksum_of(package), registry_.url(path)) + "\n";
            // Captures the package by value because the loop variable is gone by the time a
            // request arrives. Only package requests are counted, not those for the index.
            registry_.routes().Get(path, [this, package](const httplib::Request&, httplib::Response& response) {
                ++downloads_;
                response.set_content(package, "application/zip");
            });
        }
        core::test::serve(registry_, "/index/acme/tool", index);
        registry_.start();
        service_.attach_repository_manager(std::make_shared<repository::RepositoryManager>(
            std::vector{repository::RepositoryDefinition{.name = "reg",
                                                         .type = repository::RepositoryKind::HttpRegistry,
                                                         .connection = manifest::HttpRegistryConnection{registry_.url("/index")}}}));
        // Reads the index once before each test body, so that the versions on offer are known to
        // the installs that follow.
        RefreshBookkeeping run;
        refresh_repository_versions(request(any_version()), run);
    }

    static model::Origin any_version() { return model::RepositoryOrigin{"reg", "acme/tool", std::nullopt}; }

    // Declared before the server so that it outlives the handlers that raise it.
    std::atomic<int> downloads_{0};
    plumewise::testing::TestHttpServer registry_;
};

// Two online installs fill the cache: without a requirement the newest version, 1.3.0, is taken,
// then 1.2.3 by request. Given the locked facts, the same open origin must yield 1.2.3 on both
// roads, and the count staying at 2 shows that neither road downloaded it again.
TEST_F(LockRestoreRegistryTest, ALockedRepositorySkillIsExactlyTheLockedVersion) {
    EXPECT_EQ(install(any_version(), Road::Online, std::nullopt, "acme/tool").fetched.resolved.version, "1.3.0");
    const lock::Resolved locked =
        install(model::RepositoryOrigin{"reg", "acme/tool", model::parse_version_requirement("1.2.3")}).fetched.resolved;
    EXPECT_EQ(downloads_, 2);

    for (const Road road : {Road::Locked, Road::Offline}) {
        const InstalledSkill restored = install(any_version(), road, locked, "acme/tool");
        EXPECT_EQ(restored.fetched.resolved, locked);
        EXPECT_EQ(restored.skill_id, "tool") << "a bare name in a scoped repository skill is that skill";
    }
    EXPECT_EQ(downloads_, 2) << "both come from the cache entry of 1.2.3";

    // Leaving out the scope does not loosen the check: `tool` stands for `acme/tool`, but never
    // for `acme/other`.
    EXPECT_EQ(service_error_text([&] { install(any_version(), Road::Locked, locked, "acme/other"); }),
              "Validation error: origin for 'acme/other' produced skill 'tool'; refusing to install under the wrong "
              "identity");
}

}  // namespace
}  // namespace plumewise::core::install
