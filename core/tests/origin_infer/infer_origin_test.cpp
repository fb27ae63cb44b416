#include "plumewise/core/origin_infer/infer_origin.hpp"

#include <gtest/gtest.h>


#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::origin_infer {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using plumewise::testing::ScratchDir;

void write_index(const fs::path& cache_root, const std::string& repo, const std::vector<std::string>& skills) {
    sources::SourceIndex index{.fetched_at = time::utc_now(), .entries = {}};
    for (const std::string& skill : skills) index.entries.push_back({skill, {"1.0.0"}, skill, ""});
    sources::SourceIndex::save(cache_root, repo, index);
}

/// A local repository: a folder of skill folders.
repository::RepositoryDefinition local_repository(const std::string& name, std::int32_t priority, const fs::path& path) {
    return {.name = name,
            .type = repository::RepositoryKind::Local,
            .priority = priority,
            .connection = manifest::LocalConnection{path.string()}};
}

class InferOriginTest : public ::testing::Test {
protected:
    InferOriginTest() { logging::init_logging(false); }

    /// Local repositories of these names, in this priority order, listing the skills given.
    void configure(const std::vector<std::pair<std::string, std::vector<std::string>>>& repositories) {
        std::vector<repository::RepositoryDefinition> definitions;
        for (const auto& [name, skills] : repositories) {
            const fs::path folder = scratch_.path() / "repos" / name;
            fs::create_directories(folder);
            for (const std::string& skill : skills) {
                scratch_.write(fs::path("repos") / name / skill / "SKILL.md",
                               "---\nname: " + skill + "\ndescription: d\n---\n");
            }
            definitions.push_back(local_repository(name, static_cast<std::int32_t>(definitions.size() + 1), folder));
        }
        manager_ = std::make_unique<repository::RepositoryManager>(std::move(definitions));
    }
    model::Origin infer(std::string_view source, bool offline = false, std::optional<std::string> repo = {}) {
        return infer_origin(source, repo, manager_.get(), cache(), offline);
    }
    fs::path cache() const { return scratch_.path() / "cache"; }
    bool has_index(const std::string& repo) const { return fs::exists(sources::source_index_path(cache(), repo)); }
    std::string chosen(std::string_view source, bool offline = false) {
        return infer(source, offline).get_if<model::RepositoryOrigin>()->repo;
    }

    ScratchDir scratch_;
    std::unique_ptr<repository::RepositoryManager> manager_;
};

TEST_F(InferOriginTest, UrlsAndPaths) {
    const fs::path folder = scratch_.write("tool@1.0.0/SKILL.md", "").parent_path();
    struct Case {
        std::string source;
        model::Origin origin;
    };
    const Case cases[] = {
        {"  https://example.com/dl/Skill.ZIP?token=1 ", model::ZipUrlOrigin{"https://example.com/dl/Skill.ZIP?token=1"}},
        {"https://example.com/team/repo.git", model::GitOrigin{"https://example.com/team/repo.git", {}, {}}},
        {"https://github.com/acme/skills/tree/main/tools/x",
         model::GitOrigin{"https://github.com/acme/skills.git", model::GitRef::branch("main"), fs::path("tools/x")}},
        {folder.string(), model::LocalOrigin{folder, false}},
        {"C:\\skills\\tool", model::LocalOrigin{"C:\\skills\\tool", false}},
        {"./relative/tool", model::LocalOrigin{"./relative/tool", false}},
    };
    for (const Case& item : cases) EXPECT_EQ(debug_string(infer(item.source)), debug_string(item.origin)) << item.source;

    EXPECT_EQ(service_error_text([&] { infer("  \t"); }), "Invalid operation: Origin ref cannot be empty");

    // A folder whose name has an identifier's form is a local origin while it exists.
    configure({{"only", {}}});
    const fs::path before = fs::current_path();
    fs::current_path(scratch_.path());
    const model::Origin existing = infer("tool@1.0.0");
    fs::remove_all(folder);
    const model::Origin gone = infer("tool@1.0.0");
    fs::current_path(before);
    EXPECT_EQ(debug_string(existing), debug_string(model::LocalOrigin{"tool@1.0.0", false}));
    EXPECT_EQ(gone.kind(), model::Origin::Kind::Repository);
}

TEST_F(InferOriginTest, AnIdentifierTakesTheFirstRepositoryThatKnowsIt) {
    configure({{"first", {"other"}}, {"second", {"tool"}}, {"third", {"tool"}}});
    fs::remove_all(scratch_.path() / "repos/third");

    // Each miss refreshes that repository's index; the second one lists the skill.
    EXPECT_EQ(debug_string(infer("tool@1.2.0")),
              debug_string(model::RepositoryOrigin{"second", "tool", model::parse_version_requirement("1.2.0")}));
    EXPECT_TRUE(has_index("first"));
    EXPECT_FALSE(has_index("third"));

    // Offline nothing is refreshed, and a repository without a cached index may know the skill.
    EXPECT_EQ(chosen("newcomer", true), "third");
    EXPECT_FALSE(has_index("third"));

    // A refresh that fails makes its repository the choice, with a warning.
    core::test::CapturedStderr captured;
    EXPECT_EQ(chosen("newcomer"), "third");
    EXPECT_NE(captured.text().find("could not refresh repository 'third' while resolving 'newcomer': "), std::string::npos);
}

TEST_F(InferOriginTest, IdentifierFailuresAndShortcuts) {
    configure({{"first", {}}, {"second", {}}});
    write_index(cache(), "first", {});
    write_index(cache(), "second", {});
    EXPECT_EQ(service_error_text([&] { infer("tool", true); }),
              "Configuration error: skill 'tool' was not found in any configured repository (checked: first, second); "
              "check the id with `plumewise skill search tool`");

    EXPECT_EQ(service_error_text([&] { infer("tool@1.2.3.4"); }).rfind("Invalid operation: Invalid version constraint: ", 0),
              0u);
    EXPECT_EQ(infer("tool", false, "mine").get_if<model::RepositoryOrigin>()->repo, "mine");

    configure({{"only", {}}});
    EXPECT_EQ(chosen("tool"), "only") << "a single repository is chosen without an index";
    EXPECT_FALSE(has_index("only"));
    configure({});
    const std::string none =
        "Configuration error: No default repository configured. Use 'plumewise repo add' to add a repository before "
        "installing by skill id.";
    EXPECT_EQ(service_error_text([&] { infer("tool"); }), none);
    EXPECT_EQ(service_error_text([&] { infer_origin("tool", {}, nullptr, cache(), false); }), none);
}

TEST(RepositorySearchOrder, DefaultFirstThenPriorityThenName) {
    const fs::path any = "/nowhere";
    const repository::RepositoryManager named_default({local_repository("b", 2, any), local_repository("default", 9, any),
                                                       local_repository("a", 2, any), local_repository("c", 1, any)});
    const repository::RepositoryManager by_priority({local_repository("b", 2, any), local_repository("c", 1, any),
                                                     local_repository("a", 2, any)});
    const auto names = [](const repository::RepositoryManager& manager) {
        std::vector<std::string> names;
        for (const auto& definition : repository_search_order(manager)) names.push_back(definition.name);
        return names;
    };
    EXPECT_EQ(names(named_default), (std::vector<std::string>{"default", "c", "a", "b"}));
    EXPECT_EQ(names(by_priority), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(InferOriginTest, AnUnreadableIndexIsUnavailableWithAWarning) {
    scratch_.write("index/broken.json", "{not json");
    core::test::CapturedStderr captured;
    EXPECT_EQ(find_in_cached_index(scratch_.path(), "broken", "tool"), CachedIndexAnswer::Unavailable);
    EXPECT_NE(captured.text().find("unreadable cached index for repository 'broken': "), std::string::npos);
}

}  // namespace
}  // namespace plumewise::core::origin_infer
