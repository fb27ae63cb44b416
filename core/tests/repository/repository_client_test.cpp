/*
 * Runs the two repository clients against skill folders written to a scratch directory and against
 * a small HTTP server. The marketplace tests list a folder, then download a skill as a zip and
 * unpack it or compare the error. The registry tests change the server's status or body between
 * calls and read back the query it last received. Failures are compared as text through
 * test::error_text, so the wording of errors is part of what is fixed here.
 */
#include "plumewise/core/repository/client/repository_client.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/repository/client/marketplace_repository_client.hpp"
#include "plumewise/core/repository/client/registry_repository_client.hpp"
#include "plumewise/core/repository/client/registry_search.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::repository {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

std::string skill_md(const std::string& name, const std::string& version, const std::string& description) {
    return "---\nname: " + name + "\ndescription: " + description + "\nversion: " + version + "\n---\n";
}

RepositoryDefinition local_repository(const fs::path& path) {
    return RepositoryDefinition{.name = "local", .type = RepositoryKind::Local,
                                .connection = manifest::LocalConnection{path.string()}};
}

// Joins id and version, so two versions of one skill stay distinct, and sorts the result so that
// tests do not depend on listing order.
std::vector<std::string> ids_of(const std::vector<service::SkillMetadata>& skills) {
    std::vector<std::string> ids;
    for (const service::SkillMetadata& skill : skills) ids.push_back(skill.id + "@" + skill.version);
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(MarketplaceRepositoryClient, LocalRepositorySearchesVersionsAndPacksAFolder) {
    const ScratchDir dir;
    dir.write("repo/pdf/SKILL.md", skill_md("pdf", "1.0.0", "Reads PORTABLE documents"));
    dir.write("repo/pdf/scripts/run.sh", "echo hi\n");
    // The skill's id comes from its frontmatter, not its folder: pdf2 also declares pdf, so that
    // id has two versions in two folders.
    dir.write("repo/pdf2/SKILL.md", skill_md("pdf", "1.1.0", "Newer"));
    dir.write("repo/csv/SKILL.md", skill_md("csv", "2.0.0", "Tables"));
    const MarketplaceRepositoryClient client(local_repository(dir.path() / "repo"));

    EXPECT_EQ(ids_of(client.search_skills("Portable")), std::vector<std::string>{"pdf@1.0.0"});
    EXPECT_EQ(ids_of(client.search_skills("")).size(), 3u);
    std::vector<std::string> versions = client.list_versions("pdf");
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (std::vector<std::string>{"1.0.0", "1.1.0"}));
    EXPECT_EQ(client.get_skill("csv", std::string("2.0.0"))->description, "Tables");
    EXPECT_FALSE(client.get_skill("csv", std::string("9.9.9")));
    EXPECT_EQ(test::error_text([&] { client.list_versions("bad id!"); }).rfind("Client error: Invalid skill ID: ", 0), 0u);

    // Only the 1.0.0 folder holds scripts/run.sh, so finding it proves that the version chose the
    // folder. Files sit at the root of the archive, with no pdf/ folder above them.
    const fs::path archive = dir.write("pdf.zip", client.download_skill("pdf", "1.0.0"));
    fs::create_directory(dir.path() / "out");
    cache::extract_zip_safely(archive, dir.path() / "out");
    EXPECT_EQ(testing::read_file(dir.path() / "out/scripts/run.sh"), "echo hi\n");
    EXPECT_TRUE(fs::exists(dir.path() / "out/SKILL.md"));
    EXPECT_EQ(test::error_text([&] { client.download_skill("pdf", "3.0.0"); }),
              "Client error: skill 'pdf@3.0.0' was listed but its exact source folder was not found");
}

TEST(MarketplaceRepositoryClient, DownloadRefusesAmbiguousFoldersAndLinks) {
    const ScratchDir dir;
    dir.write("twice/a/SKILL.md", skill_md("x", "1.0.0", "One"));
    dir.write("twice/b/SKILL.md", skill_md("x", "1.0.0", "Two"));
    dir.write("linked/x/SKILL.md", skill_md("x", "1.0.0", "One"));
    dir.write("secret.txt", "secret");
    // The link leads outside the repository, so following it while packing would put the contents
    // of secret.txt into the archive. The download fails instead of leaving the link out.
    fs::create_symlink(dir.path() / "secret.txt", dir.path() / "linked/x/notes.txt");

    EXPECT_EQ(test::error_text([&] { MarketplaceRepositoryClient(local_repository(dir.path() / "twice")).download_skill("x", "1.0.0"); }),
              "Client error: repository contains multiple source folders for 'x@1.0.0': a, b");
    EXPECT_EQ(test::error_text([&] { MarketplaceRepositoryClient(local_repository(dir.path() / "linked")).download_skill("x", "1.0.0"); }),
              "Client error: marketplace skill 'x' contains a symbolic link");
}

TEST(MarketplaceRepositoryClient, AnUnreadableSkillFolderFailsOnlyItsOwnDownload) {
    const ScratchDir dir;
    dir.write("repo/pdf/SKILL.md", skill_md("pdf", "1.0.0", "Reads PDF files"));
    // A second colon followed by a space makes this plain YAML value invalid, so the frontmatter
    // cannot be parsed.
    dir.write("repo/skills/broken/SKILL.md", "---\nname: broken\ndescription: a: b\n---\n");
    const MarketplaceRepositoryClient client(local_repository(dir.path() / "repo"));

    const RepositoryListing listing = client.list_catalogue();
    EXPECT_EQ(ids_of(listing.skills), std::vector<std::string>{"pdf@1.0.0"});
    ASSERT_EQ(listing.left_out.size(), 1u);
    EXPECT_EQ(listing.left_out[0].path, "skills/broken");
    EXPECT_TRUE(listing.left_out[0].reason.starts_with("Failed to parse YAML frontmatter: ")) << listing.left_out[0].reason;

    EXPECT_FALSE(client.download_skill("pdf", "1.0.0").empty());
    EXPECT_EQ(test::error_text([&] { client.download_skill("broken", "1.0.0"); }),
              "Client error: cannot read skills/broken/SKILL.md: " + listing.left_out[0].reason);
}

// Nothing is cloned: an install takes a git marketplace's skill from the catalogue's tree.
TEST(MarketplaceRepositoryClient, AGitMarketplaceSkillIsNotDownloaded) {
    const ScratchDir dir;
    // The URL names a repository that does not exist, so an attempt to clone it would give a
    // different error from the one expected.
    const RepositoryDefinition git{.name = "team", .type = RepositoryKind::GitMarketplace,
                                   .connection = manifest::GitMarketplaceConnection{.url = (dir.path() / "absent.git").string()}};
    EXPECT_EQ(test::error_text([&] { MarketplaceRepositoryClient(git).download_skill("pdf", "1.0.0"); }),
              "Client error: skills of git marketplace 'team' are fetched from the catalogue's tree, not downloaded "
              "('pdf@1.0.0')");
}

TEST(MarketplaceRepositoryClient, RefusesRegistries) {
    const RepositoryDefinition registry{.name = "r", .type = RepositoryKind::HttpRegistry,
                                        .connection = manifest::HttpRegistryConnection{"http://127.0.0.1:9"}};
    // Braces matter here: with parentheses the statement would be read as declaring a variable
    // named registry, not as building a client from it.
    EXPECT_EQ(test::error_text([&] { MarketplaceRepositoryClient{registry}; }), "HttpRegistry should use HttpRegistryClient");
}

// Answers the registry's index route with whatever status and body the test has set, so one server
// can play each case in turn. The route handler holds this, so the object must stay where it was
// built.
struct SearchServer {
    testing::TestHttpServer server;
    std::string last_query;
    int status = 200;
    // The second entry's id contains a space and is there to be dropped from the listing; a null
    // published_at is accepted.
    std::string body = R"([{"id": "acme/pdf", "scope": "acme", "name": "PDF", "description": "0123456789",
        "latest_version": "1.2.0", "published_at": null},
        {"id": "bad id", "scope": "acme", "name": "x", "description": "", "latest_version": "1", "published_at": null}])";

    SearchServer() {
        server.routes().Get("/reg/api/v1/registry/index/skills",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                // Cleared on each request, so an empty string means that the
                                // latest request carried no parameters.
                                last_query.clear();
                                for (const auto& [key, value] : request.params) last_query += key + "=" + value + ";";
                                response.status = status;
                                response.set_content(body, "application/json");
                            });
        server.start();
    }
    registry::HttpRegistryClient client() const {
        // The surplus slashes must be trimmed for requests to reach the /reg/api/... route.
        return registry::HttpRegistryClient(registry::RegistryClientSettings{.repository_name = "reg",
                                                                             .index_url = server.url("/reg///")});
    }
};

TEST(RegistrySearch, ListsValidSummariesAndMapsStatuses) {
    SearchServer served;
    const RegistryRepositoryClient client(served.client());
    const std::vector<service::SkillMetadata> skills = client.list_skills();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].id, "acme/pdf");
    EXPECT_EQ(skills[0].version, "1.2.0");
    // The ten-character description gives 2, as four characters a token rounded down would.
    EXPECT_EQ(skills[0].token_estimate, 2u);
    EXPECT_TRUE(served.last_query.empty());
    EXPECT_TRUE(client.search_skills("pdf").empty());

    const struct {
        int status;
        std::string message;
    } cases[] = {
        {403, "Client error: Forbidden: Access denied to this scope"},
        {401, "Client error: Unauthorized: Authentication required for this scope"},
        {404, "Client error: Not found: Registry endpoint not available"},
        {503, "Client error: Server error: HTTP 503 Service Unavailable"},
        {204, "Client error: Unexpected HTTP status: 204 No Content"},
    };
    for (const auto& test : cases) {
        served.status = test.status;
        EXPECT_EQ(test::error_text([&] { client.list_skills(); }), test.message) << test.status;
    }
    served.status = 200;
    // Here published_at is absent rather than null. One such entry fails the whole listing, unlike
    // an invalid id, which costs only its own entry.
    served.body = R"([{"id": "a", "scope": "s", "name": "n", "description": "d", "latest_version": "1"}])";
    EXPECT_EQ(test::error_text([&] { client.list_skills(); }),
              "Client error: Failed to parse JSON response: missing field `published_at`");
}

TEST(RegistrySearch, SendsTheOptionsInTheirOrder) {
    // Trailing slashes go, and with no options set no question mark is added.
    EXPECT_EQ(registry_search_url("https://r.example.com//", {}), "https://r.example.com/api/v1/registry/index/skills");
    EXPECT_EQ(registry_search_url("https://r.example.com",
                                  {.scope = "my org", .all_versions = true, .include_pre_release = true}),
              "https://r.example.com/api/v1/registry/index/skills?scope=my+org&all_versions=true&include_pre_release=true");
    SearchServer served;
    search_registry_skills(served.client(), {.scope = "acme", .include_pre_release = true});
    // httplib keeps parameters in a map sorted by key, so this order says nothing about the order
    // sent; the URL comparison above checks that.
    EXPECT_EQ(served.last_query, "include_pre_release=true;scope=acme;");
}

}  // namespace
}  // namespace plumewise::core::repository
