/*
 * Tests how an origin is turned into a fixed version or commit from cached records alone. Each
 * test first writes those records into a scratch cache, either directly through the index and Git
 * resolution stores or by refreshing a real local repository, and then asks for a resolution. The
 * first test covers the choice of a version within one index, the second the dispatch by origin
 * kind, and the third the tie between an index and the repository it was read from. Failures are
 * compared by message, since the text tells the user which command to run.
 */
#include "plumewise/core/install/offline_resolution.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "fetch_test_support.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::install {
namespace {

using testing::ScratchDir;

// Builds a local repository definition. Most callers care only for the name; the path matters
// where two repositories share one.
repository::RepositoryDefinition local(std::string name, std::int32_t priority, std::string path = "skills") {
    return repository::RepositoryDefinition{.name = std::move(name), .type = repository::RepositoryKind::Local,
                                            .priority = priority, .connection = manifest::LocalConnection{std::move(path)}};
}

TEST(OfflineResolution, PicksFromTheCachedIndex) {
    const ScratchDir cache;
    // The versions are deliberately out of order, with the prerelease between two stable ones, so
    // taking the last or the first entry would not pass for every request below.
    sources::SourceIndex::save(cache.path(), "r",
                               {.fetched_at = time::utc_now(), .entries = {{.skill = "pdf", .versions = {"1.0.0", "1.2.0-beta.1", "1.1.0"}},
                                                                     {.skill = "odd", .versions = {"1.0.0", "1..0"}}}});
    const auto pick = [&](std::string_view skill, std::optional<std::string> requirement) {
        return resolve_version_from_cached_index(
            cache.path(), "r", skill,
            requirement ? std::optional(foundation::semver::VersionReq::parse(*requirement)) : std::nullopt);
    };
    // With no requirement the newest stable version wins, so 1.1.0 beats 1.2.0-beta.1. The
    // prerelease is chosen only when the requirement itself names one, as `>=1.2.0-beta.1` does;
    // `^1.0.0` does not and gives 1.1.0 again.
    EXPECT_EQ(pick("pdf", std::nullopt), "1.1.0");
    EXPECT_EQ(pick("pdf", ">=1.2.0-beta.1"), "1.2.0-beta.1");
    EXPECT_EQ(pick("pdf", "^1.0.0"), "1.1.0");
    // An exact requirement already is the answer, so it is returned even for a repository without
    // an index. That 3.0.0 exists anywhere is not checked at this point.
    EXPECT_EQ(resolve_version_from_cached_index(cache.path(), "none", "pdf", foundation::semver::VersionReq::parse("=3.0.0")),
              "3.0.0")
        << "an exact requirement needs no index";
    // One unusable version fails the whole pick, even though 1.0.0 beside it is fine. The reason
    // is taken from the path validator itself, so the expected text follows that function's
    // wording.
    EXPECT_EQ(core::test::error_text([&] { pick("odd", std::nullopt); }),
              "Validation error: repository advertised an unusable version '1..0': " +
                  core::test::error_text([] { model::validate_path_component("1..0"); }));
    // Three misses are told apart: no version fits, the skill is not in the index, and there is no
    // index at all.
    EXPECT_EQ(core::test::error_text([&] { pick("pdf", ">=2.0.0"); }),
              "Configuration error: no version of 'pdf' satisfies the requested constraint in the cached index for "
              "repository 'r'; run `plumewise repo refresh r` to refresh it");
    EXPECT_EQ(core::test::error_text([&] { pick("docx", std::nullopt); }),
              "Configuration error: skill 'docx' not found in the cached index for repository 'r'; run `plumewise "
              "repo refresh r` to refresh it");
    EXPECT_EQ(core::test::error_text([&] { resolve_version_from_cached_index(cache.path(), "none", "pdf", std::nullopt); }),
              "Configuration error: no cached index for repository 'none'; run `plumewise repo refresh none` to "
              "resolve the newest version of 'pdf'");
}

TEST(OfflineResolution, ResolvesEachOriginKind) {
    const ScratchDir cache;
    // The record is keyed by the URL and the ref together. The lookup below without `.git` finds
    // nothing, so URLs are matched as written and not normalised.
    cache::GitResolutions::record(cache.path(), "https://h.example/r.git", "branch:main", "abc");
    sources::SourceIndex::save(cache.path(), "main", {.fetched_at = time::utc_now(), .entries = {{.skill = "pdf", .versions = {"1.0.0"}}}});
    const repository::RepositoryManager manager({local("main", 0)});
    const OfflineContext context{.cache_root = cache.path(), .repositories = &manager};
    const auto git = [](std::string url, model::GitRef ref) { return model::Origin(model::GitOrigin{.url = std::move(url), .ref = std::move(ref)}); };

    EXPECT_EQ(resolve_origin_offline(context, git("https://h.example/r.git", model::GitRef::branch("main"))).commit_id, "abc");
    // A commit ref is its own resolution, which is why a cache root that does not exist does no
    // harm.
    EXPECT_EQ(resolve_origin_offline({.cache_root = "/nonexistent"}, git("u", model::GitRef::commit("c1"))).commit_id, "c1");
    EXPECT_EQ(core::test::error_text([&] { resolve_origin_offline(context, git("https://h.example/r", model::GitRef::branch("main"))); }),
              "Configuration error: offline cache has no resolved revision for Git ref 'https://h.example/r'; run an "
              "online install first");
    // The name `default` is resolved through the manager to its one repository, `main`, whose
    // index then gives 1.0.0. Without a manager in the context the next call has to fail, whatever
    // the cache holds.
    EXPECT_EQ(resolve_origin_offline(context, model::Origin(model::RepositoryOrigin{.repo = "default", .skill = "pdf"})).version, "1.0.0");
    EXPECT_EQ(core::test::error_text([&] { resolve_origin_offline({.cache_root = cache.path()}, model::Origin(model::RepositoryOrigin{.repo = "x", .skill = "pdf"})); }),
              "Configuration error: No repositories configured");
    // A ZIP URL has neither a version nor a commit to look up, so the result is empty and not an
    // error. A local origin, in contrast, is refused, as it does not belong on this path.
    EXPECT_EQ(resolve_origin_offline(context, model::Origin(model::ZipUrlOrigin{.url = "https://z.example/a.zip"})), OfflineResolution{});
    EXPECT_EQ(core::test::error_text([&] { resolve_origin_offline(context, model::Origin(model::LocalOrigin{.path = "/x"})); }),
              "Invalid operation: local origins do not require an offline cache resolution");
}

TEST(OfflineResolution, NeverUsesTheIndexOfAnotherRepositoryOfTheSameName) {
    const ScratchDir dir;
    dir.write("repo/a/SKILL.md", test::skill_md("pdf", "1.0.0"));
    const repository::RepositoryManager before({local("main", 0, (dir.path() / "repo").string())});
    // Reads the repository folder and leaves its index in the cache. The skill is found as `pdf`,
    // the name in its SKILL.md, although its folder is called `a`.
    repository::resolve_current_ref(before, dir.path() / "cache", "main");
    const model::Origin origin(model::RepositoryOrigin{.repo = "main", .skill = "pdf"});
    EXPECT_EQ(resolve_origin_offline({.cache_root = dir.path() / "cache", .repositories = &before}, origin).version,
              "1.0.0");

    // Same name and same cache, but another path. The index on disk belongs to the earlier folder,
    // so it must count as absent; otherwise versions of one repository would be offered as those
    // of another.
    const repository::RepositoryManager after({local("main", 0, (dir.path() / "elsewhere").string())});
    EXPECT_TRUE(core::test::error_text([&] {
                    resolve_origin_offline({.cache_root = dir.path() / "cache", .repositories = &after}, origin);
                }).starts_with("Configuration error: no cached index for repository 'main'"));
}

}  // namespace
}  // namespace plumewise::core::install
