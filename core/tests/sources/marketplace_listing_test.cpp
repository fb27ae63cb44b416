#include "plumewise/core/sources/marketplace_listing.hpp"

#include <httplib.h>

#include <atomic>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/core/sources/source_skills.hpp"
#include "plumewise/core/sources/sources_error.hpp"
#include "plumewise/foundation/process/child_process.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::sources {

void PrintTo(const MarketplaceSkill& skill, std::ostream* out) {
    *out << skill.id << "|" << skill.name << "|" << skill.description << "|" << skill.version << "|"
         << skill.author.value_or("-") << "|" << skill.download_url.value_or("-");
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchDir;

std::string skill_md(const std::string& name, const std::string& version, const std::string& description = "Reads") {
    return "---\nname: " + name + "\ndescription: " + description + "\nversion: " + version + "\n---\n# " + name + "\n";
}

const std::string kCatalogue = R"({
  "name": "acme", "owner": {"name": "Acme"},
  "plugins": [{"name": "docs", "skills": ["./skills/pdf", "skills/csv/"]}]
})";

// The clone gets a config of its own in which the GitHub web host is this machine's daemon.
storage::GitSettings github_served_by(const testing::GitDaemon& daemon, const ScratchDir& dir) {
    const fs::path config = dir.write("gitconfig", "[url \"git://127.0.0.1:" + std::to_string(daemon.port()) +
                                                       "/\"]\n\tinsteadOf = https://github.com/acme/\n");
    foundation::process::Environment environment = foundation::process::inherited_environment();
    environment["GIT_CONFIG_GLOBAL"] = config.string();
    return storage::GitSettings{.environment = environment, .first_retry_delay = 1ms};
}

TEST(MarketplaceListing, GitSourceListsSkillsFromTheirSkillMdWithGitHubTreeUrls) {
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("skills");
    const std::string commit = repo.commit({{".claude-plugin/marketplace.json", kCatalogue},
                                            {"skills/pdf/SKILL.md", skill_md("pdf", "1.2.0")},
                                            {"skills/csv/SKILL.md", skill_md("csv", "0.3.0", "")}});
    const testing::GitDaemon daemon(repos);
    const ScratchDir dir;
    SourcesManager manager(dir.path() / "sources.toml");
    manager.set_index_root(dir.path() / "cache");
    const ListingFetchOptions options{.git = github_served_by(daemon, dir)};
    const GitSource source{.url = "https://github.com/acme/skills.git"};

    const MarketplaceJson listing = load_marketplace_listing(manager, "acme", source, options);

    ASSERT_EQ(listing.skills.size(), 2u);
    const std::string tree = "https://github.com/acme/skills/tree/" + commit + "/skills/";
    EXPECT_EQ(listing.skills[0], (MarketplaceSkill{"pdf", "pdf", "Reads", "1.2.0", "Acme", tree + "pdf"}));
    EXPECT_EQ(listing.skills[1], (MarketplaceSkill{"csv", "csv", "No description", "0.3.0", "Acme", tree + "csv"}));
    const std::optional<SourceIndex> index = SourceIndex::deserialize(dir.path() / "cache", "acme");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.front().skill, "csv") << "the index is refreshed in byte order";
    EXPECT_EQ(manager.listing_cache()->entries.count("git+https://github.com/acme/skills.git#HEAD"), 1u);
}

TEST(MarketplaceListing, CloneEntriesMustBeSkillFoldersInsideTheClone) {
    const ScratchDir clone;
    clone.write("skills/pdf/SKILL.md", skill_md("pdf", "1.0.0"));
    clone.write("outside/SKILL.md", skill_md("outside", "1.0.0"));
    fs::create_directory_symlink(clone.path() / "outside", clone.path() / "skills/link");
    const auto catalogue = [](const std::string& entry) {
        return R"({"name": "x", "plugins": [{"name": "p", "skills": [")" + entry + R"("]}]})";
    };
    const std::string escape = "' must be a relative path inside the repository, without '..' or a leading '/'";
    const std::string missing = "' does not name a skill: no SKILL.md there.";
    const struct {
        std::string entry;
        std::string expected;
    } cases[] = {
        {"../skills/pdf", "Parse error: Catalog entry './../skills/pdf" + escape},
        {"./skills/../../etc", "Parse error: Catalog entry './skills/../../etc" + escape},
        {"skills/docx", "Parse error: Catalog entry './skills/docx" + missing},
        {"skills/link", "Parse error: Catalog entry './skills/link" + missing},
    };
    for (const auto& test : cases) {
        const std::string message = test::error_text([&] {
            parse_marketplace_listing(catalogue(test.entry), "https://example.com/r.git", "main", clone.path());
        });
        EXPECT_TRUE(message.starts_with(test.expected)) << test.entry << ": " << message;
    }
}

TEST(MarketplaceListing, RecordsOverHttpComeFromTheCatalogueAlone) {
    const std::string catalogue = R"({"name": "x", "metadata": {"version": "2.0.0", "description": "All"},
        "plugins": [{"name": "p", "skills": ["skills/pdf", "/top/csv/"]},
                    {"name": "q", "source": "./nested/", "description": "Mine", "skills": ["./a"]}]})";
    const MarketplaceJson listing =
        parse_marketplace_listing(catalogue, "https://user:pw@files.example.com/base/", "HEAD", std::nullopt);
    ASSERT_EQ(listing.skills.size(), 3u);
    EXPECT_EQ(listing.skills[0], (MarketplaceSkill{"pdf", "pdf", "All", "2.0.0", std::nullopt,
                                                   "https://files.example.com/base/skills/pdf"}));
    EXPECT_EQ(listing.skills[1].id, "csv");
    EXPECT_EQ(listing.skills[1].download_url, "https://files.example.com/base/top/csv");
    EXPECT_EQ(listing.skills[2].description, "Mine");
    EXPECT_EQ(listing.skills[2].download_url, "https://files.example.com/base/nested/a");
}

TEST(MarketplaceListing, DownloadUrlsOfGitHubAndOtherAddresses) {
    const struct {
        std::string repository;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://bot:tok@GitHub.com/acme/skills.git", "https://github.com/acme/skills/tree/v1/skills/pdf"},
        {"git@github.com:acme/skills.git", "https://github.com/acme/skills/tree/v1/skills/pdf"},
        {"https://github.com/acme/skills/extra", "https://github.com/acme/skills/extra/skills/pdf"},
        {"https://bot:tok@git.example.com/acme/skills", "https://git.example.com/acme/skills/skills/pdf"},
        {"", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(marketplace_download_url(test.repository, "v1", "./skills//./pdf"), test.expected) << test.repository;
    }
}

// Answers 404 at the plugin location and serves `catalogue` at the root, counting requests.
struct CatalogueServer {
    testing::TestHttpServer server;
    std::atomic<int> requests{0};

    explicit CatalogueServer(int root_status, std::string catalogue = kCatalogue) {
        server.routes().Get(R"(/.*)", [this, root_status, catalogue](const httplib::Request& request,
                                                                     httplib::Response& response) {
            ++requests;
            if (request.path == "/base/marketplace.json" && root_status == 200) {
                response.set_content(catalogue, "application/json");
            } else {
                response.status = request.path == "/base/marketplace.json" ? root_status : 404;
            }
        });
        server.start();
    }
};

TEST(MarketplaceListing, ZipUrlFallsBackToTheRootLocationAndCachesUnderIt) {
    CatalogueServer served(200);
    const ScratchDir dir;
    SourcesManager manager(dir.path() / "sources.toml");
    const ZipUrlSource source{.base_url = served.server.url("/base/")};

    const MarketplaceJson first = load_marketplace_listing(manager, "zips", source);
    EXPECT_EQ(first.skills.size(), 2u);
    EXPECT_EQ(first.skills[0].download_url, served.server.url("/base/skills/pdf"));
    EXPECT_EQ(manager.listing_cache()->entries.count(served.server.url("/base/marketplace.json")), 1u);
    EXPECT_EQ(manager.listing_cache()->entries.count(served.server.url("/base/.claude-plugin/marketplace.json")), 0u);

    EXPECT_EQ(load_marketplace_listing(manager, "zips", source), first);
    EXPECT_EQ(served.requests.load(), 2) << "the second listing comes from the cache";
}

TEST(MarketplaceListing, ZipUrlReportsBothFailedLocations) {
    CatalogueServer served(500);
    const ScratchDir dir;
    SourcesManager manager(dir.path() / "sources.toml");
    const std::string message =
        test::error_text([&] { load_marketplace_listing(manager, "zips", ZipUrlSource{.base_url = served.server.url("/base")}); });
    EXPECT_EQ(message,
              "Network error: Failed to fetch marketplace.json from both locations. Claude Code location "
              "(.claude-plugin/marketplace.json): Network error: Failed to fetch marketplace.json: HTTP 404 Not Found. "
              "Root location (marketplace.json): Network error: Failed to fetch marketplace.json: HTTP 500 Internal "
              "Server Error");
}

TEST(MarketplaceListing, OnDiskIndexAnswersBeforeAndAfterAFailedFetch) {
    const ScratchDir dir;
    SourcesManager manager(dir.path() / "sources.toml");
    manager.set_index_root(dir.path());
    SourceIndex::save(dir.path(), "zips",
                      SourceIndex{.fetched_at = time::utc_now(), .entries = {{"pdf", {"1.0.0", "1.1.0"}, "PDF", "Reads"}}});
    const MarketplaceJson listing =
        load_marketplace_listing(manager, "zips", ZipUrlSource{.base_url = "http://127.0.0.1:9/base"});
    ASSERT_EQ(listing.skills.size(), 2u);
    EXPECT_EQ(listing.skills[1], (MarketplaceSkill{"pdf", "PDF", "Reads", "1.1.0", std::nullopt, std::nullopt}));
}

TEST(MarketplaceListing, LocalAndAuthenticatedSourcesAreRefusedBeforeAnyFetch) {
    const ScratchDir dir;
    SourcesManager manager(dir.path() / "sources.toml");
    EXPECT_EQ(test::error_text([&] { load_marketplace_listing(manager, "l", LocalSource{.path = dir.path()}); }),
              "Network error: Local sources do not support marketplace.json");
    const std::string zip = test::error_text([&] {
        load_marketplace_listing(manager, "z",
                                 ZipUrlSource{.base_url = "http://127.0.0.1:9", .auth = PatSourceAuth{"TOKEN"}});
    });
    EXPECT_TRUE(zip.starts_with("Zip URL error: Source 'z' has `auth` configured, but zip-url sources")) << zip;
    EXPECT_EQ(test::error_text([&] { marketplace_for_source(manager, "missing"); }), "Source not found: missing");

    // A user name or password in the URL would go out as Basic auth, over plain http too.
    CatalogueServer served(200);
    const std::string base = "http://alice:s3cret@127.0.0.1:" + std::to_string(served.server.port()) + "/base/";
    EXPECT_EQ(test::error_text([&] { load_marketplace_listing(manager, "u", ZipUrlSource{.base_url = base}); }),
              "Zip URL error: ZIP URLs may not carry a user name or password ('http://***@127.0.0.1:" +
                  std::to_string(served.server.port()) + "/base/'); use a pre-signed URL instead");
    EXPECT_EQ(served.requests.load(), 0);
}

TEST(SourceSkills, LocalFolderListsReadableSkillsAndRefusesBadPaths) {
    const ScratchDir dir;
    dir.write("repo/a/SKILL.md", skill_md("alpha", "1.0.0"));
    dir.write("repo/deep/b/SKILL.md", skill_md("beta", "2.0.0"));
    dir.write("repo/broken/SKILL.md", "---\nname: [unclosed\n---\n");
    dir.write("repo/a/references/x/nested/SKILL.md", skill_md("nested", "1.0.0"));  // alpha's content
    const fs::path file = dir.write("file.txt", "x");
    SourcesManager manager(dir.path() / "sources.toml");

    std::vector<SourceSkillInfo> skills =
        list_source_skills(manager, SourceDefinition{.name = "mine", .source = LocalSource{dir.path() / "repo"}});
    std::sort(skills.begin(), skills.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(skills.size(), 2u);
    EXPECT_EQ(skills[0], (SourceSkillInfo{"alpha", "alpha", "Reads", "mine", "1.0.0"}));
    EXPECT_EQ(skills[1].version, "2.0.0");

    EXPECT_EQ(test::error_text([&] {
                  list_source_skills(manager, SourceDefinition{.name = "m", .source = LocalSource{dir.path() / "no"}});
              }),
              "Sources config file not found: " + (dir.path() / "no").string());
    EXPECT_EQ(test::error_text([&] { list_source_skills(manager, SourceDefinition{.name = "m", .source = LocalSource{file}}); }),
              "IO error: Path is not a directory: " + file.string());
}

}  // namespace
}  // namespace plumewise::core::sources
