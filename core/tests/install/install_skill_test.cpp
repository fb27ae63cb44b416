#include <gtest/gtest.h>

#include <atomic>

#include "../model/service_error_text.hpp"
#include "../registry/registry_test_support.hpp"
#include "install_test_support.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/sources/source_index.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using repository::RepositoryDefinition;
using repository::RepositoryKind;
using test::Road;

const std::string kChecksum = "sha256-tree-v2:" + std::string(64, '0');
const std::string kCommit(40, 'a');

TEST(CheckLockedFacts, AskForADigestAndForGitACommit) {
    const std::string no_digest = "Validation error: locked skill 'x' has no content digest; run an explicit update online";
    const std::string no_commit = "Validation error: locked Git skill 'x' has no commit; run an explicit update online";
    const struct {
        model::Origin::Kind kind;
        bool editable;
        lock::Resolved facts;
        std::string error;
    } cases[] = {
        {model::Origin::Kind::Git, false, {"1.0.0", kCommit, kChecksum}, "(no error)"},
        {model::Origin::Kind::Git, false, {"1.0.0", kCommit, std::nullopt}, no_digest},
        {model::Origin::Kind::Git, false, {"1.0.0", std::nullopt, kChecksum}, no_commit},
        {model::Origin::Kind::Git, false, {"1.0.0", "", kChecksum}, no_commit},
        {model::Origin::Kind::ZipUrl, false, {"1.0.0", std::nullopt, ""}, no_digest},
        {model::Origin::Kind::Repository, false, {"1.0.0", std::nullopt, kChecksum}, "(no error)"},
        {model::Origin::Kind::Local, false, {"1.0.0", std::nullopt, std::nullopt}, no_digest},
        {model::Origin::Kind::Local, true, {"1.0.0", std::nullopt, std::nullopt}, "(no error)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_error_text([&] { check_locked_facts(c.kind, c.editable, c.facts, "x"); }), c.error)
            << model::origin_tag(c.kind) << " " << c.editable;
    }
}

using InstallSkillTest = test::InstallFixture;

TEST_F(InstallSkillTest, TheRoadRefusesRequestsThatCannotReproduceTheLock) {
    // Never contacted: each request fails before anything is fetched.
    const model::Origin unreachable = model::ZipUrlOrigin{"http://127.0.0.1:9/x.zip"};
    const lock::Resolved facts{"1.0.0", std::nullopt, kChecksum};
    const struct {
        Road road;
        std::optional<lock::Resolved> facts;
        std::optional<std::string> id;
        std::string error;
    } cases[] = {
        {Road::Offline, facts, std::nullopt, "Validation error: offline update requires a locked skill ID"},
        {Road::Locked, facts, std::nullopt, "Validation error: locked restoration requires a skill ID"},
        {Road::Locked, std::nullopt, std::nullopt,
         "Validation error: locked restoration is missing immutable facts for 'the selected skill'"},
        {Road::Locked, std::nullopt, "x", "Validation error: locked restoration is missing immutable facts for 'x'"},
        {Road::Locked, lock::Resolved{"1.0.0", std::nullopt, std::nullopt}, "x",
         "Validation error: locked skill 'x' has no content digest; run an explicit update online"},
        {Road::Offline, lock::Resolved{"1.0.0", std::nullopt, std::nullopt}, std::nullopt,
         "Validation error: locked skill 'the selected skill' has no content digest; run an explicit update online"},
    };
    for (const auto& c : cases) EXPECT_EQ(service_error_text([&] { install(unreachable, c.road, c.facts, c.id); }), c.error);
}

// The operation's gate judges every skill it installs, on the context it loaded once.
TEST_F(InstallSkillTest, EachSkillIsJudgedByTheGateTheOperationKeeps) {
    write_skill("src/tool", "tool");
    const managed::ChangeGate refusing(std::make_shared<const managed::ManagedLoad>(
        managed::NoValidState{.reason = "none accepted", .state_required = true}));

    EXPECT_EQ(service_error_text([&] { install_skill(request(model::LocalOrigin{"src/tool", false}), refusing); }),
              "Validation error: a valid managed state is required to change skills: none accepted");
    EXPECT_EQ(install(model::LocalOrigin{"src/tool", false}).skill_id, "tool") << "the fixture's gate finds no managed state";
}

TEST_F(InstallSkillTest, OnlineTheLockedFactsPlayNoPart) {
    write_skill("src/tool", "tool", "2.0.0");

    const placement::InstalledSkill installed =
        install(model::LocalOrigin{"src/tool", false}, Road::Online, lock::Resolved{"1.0.0", kCommit, kChecksum}, "tool");

    EXPECT_EQ(installed.skill_id, "tool");
    EXPECT_EQ(installed.fetched.resolved.version, "2.0.0");
}

/// A registry "reg" that counts its index requests, and a local repository "shelf".
class RefreshVersionsTest : public test::InstallFixture {
protected:
    RefreshVersionsTest() {
        registry_.routes().Get("/index/tool", [this](const httplib::Request&, httplib::Response& response) {
            ++index_requests_;
            if (failing_) {
                response.status = 500;
                return;
            }
            const std::string url = registry_.url("/pkg/tool.zip");
            response.set_content(core::test::index_line("1.0.0", "sha256:00", url) + "\n" +
                                     core::test::index_line("1.1.0", "sha256:00", url) + "\n",
                                 "text/plain");
        });
        registry_.start();
        write_skill("shelf/tool", "tool", "4.0.0");
        service_.attach_repository_manager(std::make_shared<repository::RepositoryManager>(std::vector{
            RepositoryDefinition{.name = "reg",
                                 .type = RepositoryKind::HttpRegistry,
                                 .connection = manifest::HttpRegistryConnection{registry_.url("/index")}},
            RepositoryDefinition{.name = "shelf",
                                 .type = RepositoryKind::Local,
                                 .priority = 5,
                                 .connection = manifest::LocalConnection{(project() / "shelf").string()}},
        }));
    }

    void refresh(const std::string& repo, const char* requirement = nullptr, Road road = Road::Online,
                 const std::string& skill = "tool") {
        std::optional<foundation::semver::VersionReq> version;
        if (requirement != nullptr) version = model::parse_version_requirement(requirement);
        refresh_repository_versions(request(model::RepositoryOrigin{repo, skill, version}, road), bookkeeping_);
    }
    std::vector<std::string> cached_versions(const std::string& repo, const std::string& skill = "tool") const {
        const std::optional<sources::SourceIndex> index = sources::SourceIndex::deserialize(cache(), repo);
        if (!index) return {"(no index)"};
        for (const sources::SourceIndexEntry& entry : index->entries) {
            if (entry.skill == skill) return entry.versions;
        }
        return {"(no entry)"};
    }

    std::atomic<int> index_requests_{0};
    std::atomic<bool> failing_{false};
    plumewise::testing::TestHttpServer registry_;
    RefreshBookkeeping bookkeeping_;
};

TEST_F(RefreshVersionsTest, ExactVersionsAndPinnedRoadsAreNeverRefreshed) {
    refresh("reg", "=1.0.0");
    refresh("reg", "1.0.0");
    refresh("reg", "^1", Road::Offline);
    refresh("reg", "^1", Road::Locked);
    refresh_repository_versions(request(model::LocalOrigin{"src/tool", false}), bookkeeping_);

    EXPECT_EQ(index_requests_, 0);
    EXPECT_TRUE(bookkeeping_.attempted.empty());
    EXPECT_EQ(cached_versions("reg"), std::vector<std::string>{"(no index)"});
}

TEST_F(RefreshVersionsTest, EachRepositoryIsRefreshedOncePerRun) {
    refresh("reg", "^1");
    refresh("reg", nullptr, Road::Online, "other");
    refresh("shelf");
    refresh("shelf", ">=4");

    EXPECT_EQ(index_requests_, 1);
    EXPECT_EQ(cached_versions("reg"), (std::vector<std::string>{"1.1.0", "1.0.0"}));
    EXPECT_EQ(cached_versions("reg", "other"), std::vector<std::string>{"(no entry)"});
    EXPECT_EQ(cached_versions("shelf"), std::vector<std::string>{"4.0.0"});
    EXPECT_EQ(bookkeeping_.refreshed, (std::set<std::string>{"reg", "shelf"}));

    // The alias is refreshed under the name it stands for.
    RefreshBookkeeping another_run;
    refresh_repository_versions(request(model::RepositoryOrigin{"default", "tool", std::nullopt}), another_run);
    EXPECT_EQ(another_run.attempted, std::set<std::string>{"default"});
    EXPECT_EQ(another_run.refreshed, std::set<std::string>{"reg"});
}

TEST_F(RefreshVersionsTest, AFailedRefreshIsNotRetriedInTheSameRun) {
    failing_ = true;

    const std::string error = service_error_text([&] { refresh("reg"); });
    EXPECT_EQ(error.rfind("Configuration error: failed to refresh versions for 'tool' from repository 'reg': ", 0), 0u)
        << error;
    EXPECT_TRUE(error.ends_with("; run `plumewise repo refresh reg` and retry")) << error;
    EXPECT_EQ(service_error_text([&] { refresh("reg", "^1", Road::Online, "other"); }), "(no error)");

    EXPECT_EQ(index_requests_, 1);
    EXPECT_EQ(bookkeeping_.attempted, std::set<std::string>{"reg"});
    EXPECT_TRUE(bookkeeping_.refreshed.empty());
}

TEST_F(RefreshVersionsTest, RepositoriesMustBeConfigured) {
    EXPECT_EQ(service_error_text([&] { refresh("nope"); }), "Configuration error: Repository 'nope' is not configured");

    service_.attach_repository_manager(nullptr);
    EXPECT_EQ(service_error_text([&] { refresh("reg"); }), "Configuration error: No repositories configured");
}

}  // namespace
}  // namespace plumewise::core::install
