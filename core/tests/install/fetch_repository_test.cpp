/*
 * Exercises fetching a skill by name and version from a package registry, played by a local HTTP
 * server. The server offers an index line for the skill and the zip it points to; the fetch picks
 * a version from the index, downloads and unpacks the package in a workspace, and publishes it
 * under repository, name and version. The failure tests check that a package contradicting its
 * index line never reaches the cache, and how download and configuration errors are worded.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "../registry/registry_test_support.hpp"
#include "fetch_test_support.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using plumewise::testing::ScratchDir;
using plumewise::testing::TestHttpServer;
using test::names_in;

class FetchRepositoryTest : public ::testing::Test {
protected:
    /// Serves x at 1.0.0 with a package whose SKILL.md declares `declared`.
    void publish(const std::string& declared) {
        // The package is built first because its checksum goes into the index line. That line
        // always says 1.0.0, so publish("1.1.0") makes the index and the package disagree.
        const std::string package = test::zip_of({{"x/SKILL.md", test::skill_md("x", declared)}});
        const std::string line = R"({"name":"x","vers":"1.0.0","deps":[],"cksum":")" + core::test::checksum_of(package) +
                                 R"(","features":{},"yanked":false,"download_url":")" + registry_.url("/pkg/x.zip") + R"("})";
        core::test::serve(registry_, "/index/x", line);
        core::test::serve(registry_, "/pkg/x.zip", package);
        registry_.start();
    }
    fs::path cache() const { return scratch_.path() / "cache"; }
    placement::FetchedSkill fetch(const std::string& repo = "default") {
        FetchContext context = test::fetch_context(cache(), scratch_.path());
        // The context keeps only a pointer, so the manager has to outlive the fetch; as a fixture
        // member it does.
        context.repositories = &manager_;
        return fetch_origin_to_cache(context, model::RepositoryOrigin{repo, "x", model::parse_version_requirement("1.0.0")});
    }

    ScratchDir scratch_;
    TestHttpServer registry_;
    // The connection asks registry_ for its URL during construction, so registry_ must stay
    // declared above manager_.
    repository::RepositoryManager manager_{{repository::RepositoryDefinition{
        .name = "reg",
        .type = repository::RepositoryKind::HttpRegistry,
        .connection = manifest::HttpRegistryConnection{registry_.url("/index")},
    }}};
};

TEST_F(FetchRepositoryTest, ADownloadedPackageIsPublishedUnderItsExactVersion) {
    publish("1.0.0");

    const placement::FetchedSkill fetched = fetch();

    EXPECT_EQ(fetched.skill_dir, fetched.workspace.path() / "extracted/x");
    EXPECT_EQ(fetched.resolved.version, "1.0.0");
    EXPECT_TRUE(fs::exists(fetched.workspace.path() / "package-1.0.0.zip"));
    // The fetch asked for "default", yet the entry lies under "reg", the name of the one
    // configured repository. Asking for "reg" next therefore finds the same entry.
    EXPECT_EQ(names_in(cache() / "registry/reg/x"), std::vector<std::string>{"1.0.0"});
    const placement::FetchedSkill again = fetch("reg");
    EXPECT_EQ(again.skill_dir, cache() / "registry/reg/x/1.0.0");
    EXPECT_EQ(again.workspace.path(), fs::path());
}

TEST_F(FetchRepositoryTest, APackageDeclaringAnotherVersionIsRefusedAndNotPublished) {
    publish("1.1.0");

    // The requirement and the index agree on 1.0.0, so the mismatch shows only once the package's
    // own SKILL.md has been read. The check has to come before publishing, or 1.1.0 would be
    // cached as 1.0.0.
    EXPECT_EQ(service_error_text([&] { fetch(); }),
              "Validation error: repository selected 'x@1.0.0', but the downloaded artifact declares version '1.1.0'");
    EXPECT_FALSE(fs::exists(cache() / "registry"));
}

TEST_F(FetchRepositoryTest, DownloadAndConfigurationFailures) {
    core::test::serve(registry_, "/index/x", "");
    registry_.start();
    const std::string error = service_error_text([&] { fetch(); });
    EXPECT_EQ(error.rfind("Configuration error: Failed to download package: ", 0), 0u) << error;

    EXPECT_EQ(service_error_text([&] {
                  // This call bypasses the fixture's helper, so no manager is set in the context
                  // and the fetch is refused even though the registry is running.
                  fetch_origin_to_cache(test::fetch_context(cache(), scratch_.path()), model::RepositoryOrigin{"reg", "x", {}});
              }),
              "Configuration error: No repositories configured; cannot fetch an Origin::Repository skill");
}

}  // namespace
}  // namespace plumewise::core::install
