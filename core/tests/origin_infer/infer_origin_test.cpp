#include "plumewise/core/origin_infer/infer_origin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../core/service_error_text.hpp"
#include "../logging/captured_stderr.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/core/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::origin_infer {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using plumewise::testing::ScratchDir;

void write_index(const fs::path& cache_root, const std::string& repo, const std::vector<std::string>& skills) {
    sources::SourceIndex index{.fetched_at = utc_now(), .entries = {}};
    for (const std::string& skill : skills) index.entries.push_back({skill, {"1.0.0"}, skill, ""});
    sources::SourceIndex::save(cache_root, repo, index);
}

/// Repositories in a fixed order whose refresh writes the index they would list, or fails.
class Catalog : public RepositoryCatalog {
public:
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> remote;  ///< what a refresh finds; absent: it fails
    mutable std::vector<std::string> refreshed;

    std::vector<std::string> search_order() const override { return order; }
    void refresh_index(std::string_view repo, const fs::path& cache_root) const override {
        refreshed.emplace_back(repo);
        const auto found = remote.find(std::string(repo));
        if (found == remote.end()) throw ServiceError::custom("unreachable");
        write_index(cache_root, found->first, found->second);
    }
};

class InferOriginTest : public ::testing::Test {
protected:
    InferOriginTest() { logging::init_logging(false); }
    Origin infer(std::string_view source, bool offline = false, std::optional<std::string> repo = {}) {
        return infer_origin(source, repo, &catalog_, scratch_.path(), offline);
    }
    std::string chosen(std::string_view source, bool offline = false) {
        return infer(source, offline).get_if<RepositoryOrigin>()->repo;
    }

    ScratchDir scratch_;
    Catalog catalog_;
};

TEST_F(InferOriginTest, UrlsAndPaths) {
    const fs::path folder = scratch_.write("tool@1.0.0/SKILL.md", "").parent_path();
    struct Case {
        std::string source;
        Origin origin;
    };
    const Case cases[] = {
        {"  https://example.com/dl/Skill.ZIP?token=1 ", ZipUrlOrigin{"https://example.com/dl/Skill.ZIP?token=1"}},
        {"https://example.com/team/repo.git", GitOrigin{"https://example.com/team/repo.git", {}, {}}},
        {"https://github.com/acme/skills/tree/main/tools/x",
         GitOrigin{"https://github.com/acme/skills.git", GitRef::branch("main"), fs::path("tools/x")}},
        {folder.string(), LocalOrigin{folder, false}},
        {"C:\\skills\\tool", LocalOrigin{"C:\\skills\\tool", false}},
        {"./relative/tool", LocalOrigin{"./relative/tool", false}},
    };
    for (const Case& item : cases) EXPECT_EQ(debug_string(infer(item.source)), debug_string(item.origin)) << item.source;

    EXPECT_EQ(service_error_text([&] { infer("  \t"); }), "Invalid operation: Origin ref cannot be empty");
}

TEST_F(InferOriginTest, AnIdentifierTakesTheFirstRepositoryThatKnowsIt) {
    catalog_.order = {"first", "second", "third"};
    catalog_.remote = {{"first", {"other"}}, {"second", {"tool"}}};
    write_index(scratch_.path(), "first", {"other"});

    // A miss refreshes that repository; the refreshed index of the second one lists the skill.
    EXPECT_EQ(debug_string(infer("tool@1.2.0")),
              debug_string(RepositoryOrigin{"second", "tool", parse_version_requirement("1.2.0")}));
    EXPECT_EQ(catalog_.refreshed, (std::vector<std::string>{"first", "second"}));

    // Offline nothing is refreshed, and a repository without a cached index may know the skill.
    catalog_.refreshed.clear();
    EXPECT_EQ(chosen("newcomer", true), "third");
    EXPECT_EQ(catalog_.refreshed, std::vector<std::string>{});

    // A refresh that fails makes its repository the choice, with a warning.
    catalog_.remote.erase("first");
    core::test::CapturedStderr captured;
    EXPECT_EQ(chosen("newcomer"), "first");
    EXPECT_NE(captured.text().find("could not refresh repository 'first' while resolving 'newcomer': unreachable"),
              std::string::npos);
}

TEST_F(InferOriginTest, IdentifierFailuresAndShortcuts) {
    catalog_.order = {"first", "second"};
    write_index(scratch_.path(), "first", {});
    write_index(scratch_.path(), "second", {});
    EXPECT_EQ(service_error_text([&] { infer("tool", true); }),
              "Configuration error: skill 'tool' was not found in any configured repository (checked: first, second); "
              "check the id with `plumewise skill search tool`");
    EXPECT_EQ(catalog_.refreshed, std::vector<std::string>{}) << "offline refreshes nothing";

    EXPECT_EQ(service_error_text([&] { infer("tool@1.2.3.4"); }).rfind("Invalid operation: Invalid version constraint: ", 0), 0u);
    EXPECT_EQ(infer("tool", false, "mine").get_if<RepositoryOrigin>()->repo, "mine");
    EXPECT_EQ(catalog_.refreshed, std::vector<std::string>{});

    catalog_.order = {"only"};
    EXPECT_EQ(chosen("tool"), "only") << "a single repository is chosen without an index";
    catalog_.order = {};
    const std::string none =
        "Configuration error: No default repository configured. Use 'plumewise repo add' to add a repository before "
        "installing by skill id.";
    EXPECT_EQ(service_error_text([&] { infer("tool"); }), none);
    EXPECT_EQ(service_error_text([&] { infer_origin("tool", {}, nullptr, scratch_.path(), false); }), none);
}

TEST_F(InferOriginTest, AnUnreadableIndexIsUnavailableWithAWarning) {
    scratch_.write("index/broken.json", "{not json");
    core::test::CapturedStderr captured;
    EXPECT_EQ(find_in_cached_index(scratch_.path(), "broken", "tool"), CachedIndexAnswer::Unavailable);
    EXPECT_NE(captured.text().find("unreadable cached index for repository 'broken': "), std::string::npos);
}

}  // namespace
}  // namespace plumewise::core::origin_infer
