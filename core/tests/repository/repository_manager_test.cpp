/*
 * Checks how a RepositoryManager picks among definitions, builds and caches clients, and how
 * resolve_current_ref turns a client's listing into a saved source index. A refresh looks up the
 * repository, lists its skills and replaces the index file in the cache folder; for a git
 * marketplace it also records the commit it listed. The tests read those files back instead of
 * looking at the manager's state. One more test changes single index entries in place through
 * upsert_entry.
 */
#include "plumewise/core/repository/repository_manager.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::repository {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchDir;

RepositoryDefinition local(std::string name, std::int32_t priority, std::string path = "skills") {
    return RepositoryDefinition{.name = std::move(name), .type = RepositoryKind::Local, .priority = priority,
                                .connection = manifest::LocalConnection{std::move(path)}};
}

std::string skill_md(const std::string& name, const std::string& version) {
    return "---\nname: " + name + "\ndescription: A skill\nversion: " + version + "\n---\n";
}

TEST(RepositoryManager, KeepsTheSmallestPriorityOfANameAndChoosesTheDefault) {
    // For a, priority 1 beats 5 although it comes later. For b both are 3, and the first one given
    // stays.
    const RepositoryManager manager({local("a", 5, "five"), local("b", 3), local("a", 1, "one"), local("b", 3, "later")});
    EXPECT_EQ(std::get<manifest::LocalConnection>(manager.get_repository("a")->connection).path, "one");
    EXPECT_EQ(std::get<manifest::LocalConnection>(manager.get_repository("b")->connection).path, "skills");
    EXPECT_FALSE(manager.get_repository("A"));
    // No repository is called "default", so the word stands for the smallest priority: a at 1
    // before b at 3. An unknown name passes through unchanged.
    EXPECT_EQ(resolve_repository_alias(manager, "default"), "a");
    EXPECT_EQ(resolve_repository_alias(manager, "nowhere"), "nowhere");

    // A repository really named "default" wins over the alias rule, even though first has the
    // smaller priority.
    const RepositoryManager named({local("first", -4), local("default", 9)});
    EXPECT_EQ(resolve_repository_alias(named, "default"), "default");

    const RepositoryManager empty({});
    EXPECT_FALSE(default_repository(empty));
    EXPECT_EQ(test::error_text([&] { resolve_repository_alias(empty, "default"); }),
              "Configuration error: No default repository configured");
}

TEST(RepositoryManager, BuildsEachClientOnceAgainstTheProjectFolder) {
    const ScratchDir project;
    project.write("skills/pdf/SKILL.md", skill_md("pdf", "1.0.0"));
    // The broken entry pairs a registry type with a local connection, which the manager accepts on
    // construction and rejects only when a client is asked for.
    RepositoryManager manager({local("mine", 0), RepositoryDefinition{.name = "broken", .type = RepositoryKind::HttpRegistry,
                                                                      .connection = manifest::LocalConnection{"x"}}});
    manager.set_config_path(project.path() / "skill-project.toml");

    const RepositoryClientHandle first = manager.get_client("mine");
    EXPECT_EQ(first->list_skills().at(0).id, "pdf") << "a relative path is read in the project folder";
    // The second call hands back the cached client, so callers share it.
    EXPECT_EQ(manager.get_client("mine"), first);
    EXPECT_EQ(test::error_text([&] { manager.get_client("missing"); }), "Repository 'missing' not found");
    EXPECT_TRUE(test::error_text([&] { manager.get_client("broken"); }).starts_with("Validation error: ")) << "checked first";
    EXPECT_EQ(manager.client_cache()->clients.count("broken"), 0u);
}

TEST(RepositoryManager, DownloadedArtifactDeclaresTheSelectedVersion) {
    // Versions are compared as text: 1.0 and 1.0.0 do not match.
    EXPECT_EQ(test::error_text([] { check_artifact_version("pdf", "1.0", "1.0.0"); }),
              "Validation error: repository selected 'pdf@1.0', but the downloaded artifact declares version '1.0.0'");
}

TEST(RepositoryManager, RegistryClientsNeedAUsableIndexUrl) {
    const auto registry = [](manifest::RepositoryConnection connection) {
        return RepositoryDefinition{.name = "r", .type = RepositoryKind::HttpRegistry, .connection = std::move(connection)};
    };
    EXPECT_EQ(test::error_text([&] { http_registry_client_from_repository(registry(manifest::LocalConnection{"x"})); }),
              "HttpRegistry requires index_url");
    // Two spaces count as empty, so this is caught before the URL format is looked at.
    EXPECT_EQ(test::error_text([&] { http_registry_client_from_repository(registry(manifest::HttpRegistryConnection{"  "})); }),
              "index_url cannot be empty");
    EXPECT_TRUE(test::error_text([&] { http_registry_client_from_repository(registry(manifest::HttpRegistryConnection{"no url"})); })
                    .starts_with("Invalid index_url format: "));
}

TEST(IndexRefresh, RewritesTheIndexInByteOrder) {
    const ScratchDir dir;
    // Three folders declare pdf and two of them the same version, so the index must merge them
    // into one entry with two versions.
    dir.write("repo/a/SKILL.md", skill_md("pdf", "1.9.0"));
    dir.write("repo/b/SKILL.md", skill_md("pdf", "1.10.0"));
    dir.write("repo/c/SKILL.md", skill_md("pdf", "1.10.0"));
    dir.write("repo/d/SKILL.md", skill_md("csv", "1.0.0"));
    const fs::path cache = dir.path() / "cache";
    // A stale entry that the refresh must drop, since it rewrites the index rather than adding to
    // it.
    sources::SourceIndex::save(cache, "mine", {.fetched_at = time::utc_now(), .entries = {{.skill = "gone"}}});
    const RepositoryManager manager({local("mine", 0, (dir.path() / "repo").string())});

    resolve_current_ref(manager, cache, "mine");

    const sources::SourceIndex index = *sources::SourceIndex::deserialize(cache, "mine");
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[0].skill, "csv");
    // Versions sort as bytes, not as numbers: at the third character '1' comes before '9', so
    // 1.10.0 precedes 1.9.0.
    EXPECT_EQ(index.entries[1].versions, (std::vector<std::string>{"1.10.0", "1.9.0"}));
    EXPECT_EQ(test::error_text([&] { resolve_current_ref(manager, cache, "other"); }), "Repository 'other' not found");
}

TEST(IndexRefresh, AListingThatFailsNamesTheRepositoryBeforeTheClientsWords) {
    const ScratchDir dir;
    dir.write("file", "not a folder");
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path() / "absent", "Sources config file not found: " + (dir.path() / "absent").string()},
        {dir.path() / "file", "IO error: Path is not a directory: " + (dir.path() / "file").string()},
    };
    for (const auto& [folder, reason] : cases) {
        const RepositoryManager manager({local("mine", 0, folder.string())});
        try {
            resolve_current_ref(manager, dir.path() / "cache", "mine");
            ADD_FAILURE() << folder << " was listed";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.what(), "failed to list skills for 'mine': Client error: Failed to get skills: " + reason);
            EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
        }
    }
}

TEST(IndexRefresh, RecordsTheCommitOfAGitMarketplace) {
    testing::GitRepos repos;
    testing::GitRepo& repo = repos.create("market");
    const std::string commit = repo.commit({{"marketplace.json", R"({"name": "m", "plugins": [{"name": "p", "skills": ["pdf"]}]})"},
                                            {"pdf/SKILL.md", skill_md("pdf", "2.0.0")}});
    // Declared after repos, so it is destroyed before the repositories it serves.
    const testing::GitDaemon daemon(repos);
    const ScratchDir cache;
    const std::string url = daemon.url("market");
    // No branch or tag is given, so the commit is looked up under HEAD below. The short retry
    // delay keeps failed git attempts from slowing the test.
    const RepositoryManager manager(
        {RepositoryDefinition{.name = "market", .type = RepositoryKind::GitMarketplace,
                              .connection = manifest::GitMarketplaceConnection{.url = url}}},
        RepositoryClientOptions{.listing = {.git = {.first_retry_delay = 1ms}}});

    resolve_current_ref(manager, cache.path(), "market");

    EXPECT_EQ(cache::GitResolutions::load(cache.path()).lookup(url, "HEAD")->sha, commit);
    EXPECT_EQ(sources::SourceIndex::deserialize(cache.path(), "market")->entries.at(0).versions,
              std::vector<std::string>{"2.0.0"});

    // The same manager, as a server keeps it: a refresh after a publish lists the new skill.
    const std::string published =
        repo.commit({{"marketplace.json", R"({"name": "m", "plugins": [{"name": "p", "skills": ["pdf", "csv"]}]})"},
                     {"csv/SKILL.md", skill_md("csv", "0.1.0")}});
    // The count of 2 covers pdf and csv, so the new commit keeps the earlier pdf folder. A listing
    // cached by the manager or a commit remembered under HEAD would still give one skill and the
    // old hash.
    EXPECT_EQ(resolve_current_ref(manager, cache.path(), "market"), 2u);
    EXPECT_EQ(cache::GitResolutions::load(cache.path()).lookup(url, "HEAD")->sha, published);
    EXPECT_EQ(sources::SourceIndex::deserialize(cache.path(), "market")->entries.at(0).skill, "csv");
}

TEST(IndexRefresh, UpsertReplacesVersionsOrAppendsAnEntry) {
    const ScratchDir cache;
    // A default fetched_at lets the time check below show that an upsert stamps the index.
    sources::SourceIndex::save(cache.path(), "r", {.fetched_at = {}, .entries = {{"pdf", {"1.0.0"}, "PDF", "Reads"}}});
    // Replaces the version list in the order given and keeps the entry's other two texts.
    sources::SourceIndex::upsert_entry(cache.path(), "r", "pdf", {"2.0.0", "1.0.0"});
    // A skill not yet in the index goes at the end with those texts empty; unlike a refresh, this
    // does not sort, so csv follows pdf.
    sources::SourceIndex::upsert_entry(cache.path(), "r", "csv", {"0.1.0"});
    const sources::SourceIndex index = *sources::SourceIndex::deserialize(cache.path(), "r");
    EXPECT_EQ(index.entries, (std::vector<sources::SourceIndexEntry>{{"pdf", {"2.0.0", "1.0.0"}, "PDF", "Reads"},
                                                                     {"csv", {"0.1.0"}, "", ""}}));
    EXPECT_GT(index.fetched_at, time::UtcTime{});
    // A repository of this name would have its index collide with a file the cache keeps for
    // itself, so the name is refused.
    EXPECT_TRUE(test::error_text([&] { sources::SourceIndex::upsert_entry(cache.path(), "git-resolutions", "pdf", {}); })
                    .starts_with("Validation error: 'git-resolutions' names one of the content cache's own index files"));
}

}  // namespace
}  // namespace plumewise::core::repository
