#include "plumewise/core/sources/sources_manager.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/sources/sources_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::sources {
namespace {

namespace fs = std::filesystem;

class SourcesToml : public ::testing::Test {
protected:
    SourcesManager load(const std::string& text) {
        scratch_.write("sources.toml", text);
        SourcesManager manager(path());
        load_sources_toml(manager);
        return manager;
    }
    std::string load_error(const std::string& text) {
        try {
            load(text);
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Source);
            return error.what();
        }
        return "(loaded)";
    }
    fs::path path() const { return scratch_.path() / "sources.toml"; }

    testing::ScratchDir scratch_;
};

TEST_F(SourcesToml, AMissingFileIsCreatedWithNoSources) {
    const fs::path nested = scratch_.path() / "fresh" / "sources.toml";
    SourcesManager manager(nested);
    load_sources_toml(manager);
    EXPECT_TRUE(manager.sources().empty());
    EXPECT_EQ(testing::read_file(nested), "sources = []\n");
    load_sources_toml(manager);
    EXPECT_TRUE(manager.sources().empty());
}

TEST_F(SourcesToml, ReadsEveryKindWithItsAuthAndIgnoresOtherKeys) {
    const SourcesManager manager = load(R"(
unrelated = "ignored"

[[sources]]
name = "git"
priority = 2
note = "ignored"
source = { type = "git", url = "https://e.org/r.git", branch = "main", tag = "v1", auth = { type = "pat", env_var = "TOKEN", x = 1 } }

[[sources]]
name = "zips"
[sources.source]
type = "zip-url"
base_url = "https://zips.example/"
auth = { type = "basic", username = "me", password_env = "PASSWORD" }

[[sources]]
name = "here"
source = { type = "local", path = "/srv/skills" }

[[sources]]
name = "keyed"
source = { type = "git", url = "git@e.org:r.git", auth = { type = "ssh-key", path = "/k/id" } }
)");
    ASSERT_EQ(manager.sources().size(), 4u);
    EXPECT_EQ(sources_map_lookup(manager, "git"),
              (SourceDefinition{.name = "git",
                                .source = GitSource{.url = "https://e.org/r.git",
                                                    .branch = "main",
                                                    .tag = "v1",
                                                    .auth = PatSourceAuth{"TOKEN"}},
                                .priority = 2}));
    EXPECT_EQ(sources_map_lookup(manager, "zips")->source,
              SourceConfig(ZipUrlSource{.base_url = "https://zips.example/", .auth = BasicSourceAuth{"me", "PASSWORD"}}));
    EXPECT_EQ(sources_map_lookup(manager, "here")->source, SourceConfig(LocalSource{"/srv/skills"}));
    EXPECT_EQ(sources_map_lookup(manager, "here")->priority, 0u);
    EXPECT_EQ(std::get<GitSource>(sources_map_lookup(manager, "keyed")->source).auth,
              SourceAuth(SshKeySourceAuth{"/k/id"}));
    EXPECT_EQ(sources_map_lookup(manager, "absent"), std::nullopt);

    EXPECT_TRUE(load("").sources().empty());
}

TEST_F(SourcesToml, ARepeatedNameKeepsTheLargestPriorityThenTheLaterOne) {
    const SourcesManager manager = load(R"(
[[sources]]
name = "a"
priority = 5
source = { type = "local", path = "/five" }
[[sources]]
name = "a"
priority = 1
source = { type = "local", path = "/one" }
[[sources]]
name = "b"
source = { type = "local", path = "/first" }
[[sources]]
name = "b"
source = { type = "local", path = "/second" }
)");
    EXPECT_EQ(sources_map_lookup(manager, "a")->source, SourceConfig(LocalSource{"/five"}));
    EXPECT_EQ(sources_map_lookup(manager, "b")->source, SourceConfig(LocalSource{"/second"}));
}

TEST_F(SourcesToml, ABadDefinitionIsAParseErrorAndKeepsThePreviousSources) {
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {"[[sources]]\nname = \"r\"\nsource = { type = \"registry\" }\n",
         "unknown variant `registry`, expected one of `git`, `zip-url`, `local`"},
        {"[[sources]]\nname = \"r\"\nsource = { url = \"u\" }\n", "missing field `type`"},
        {"[[sources]]\nname = \"r\"\nsource = { type = \"zip-url\" }\n", "missing field `base_url`"},
        {"[[sources]]\nname = \"r\"\n", "missing field `source`"},
        {"[[sources]]\nsource = { type = \"local\", path = \"/p\" }\n", "missing field `name`"},
        {"[[sources]]\nname = \"r\"\npriority = -1\nsource = { type = \"local\", path = \"/p\" }\n",
         "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        {"[[sources]]\nname = \"r\"\nsource = { type = \"git\", url = \"u\", auth = { type = \"token\" } }\n",
         "unknown variant `token`, expected one of `pat`, `ssh-key`, `basic`"},
    };
    for (const auto& [text, problem] : cases) {
        const std::string error = load_error(text);
        EXPECT_TRUE(error.starts_with("Parse error: ")) << error;
        EXPECT_TRUE(error.ends_with(problem)) << error;
    }

    SourcesManager manager = load("[[sources]]\nname = \"kept\"\nsource = { type = \"local\", path = \"/p\" }\n");
    scratch_.write("sources.toml", "[[sources]\n");
    EXPECT_THROW(load_sources_toml(manager), ServiceError);
    EXPECT_TRUE(sources_map_lookup(manager, "kept"));
}

TEST_F(SourcesToml, AnUnreadableFileIsAnIoError) {
    fs::create_directories(path());
    SourcesManager manager(path());
    try {
        load_sources_toml(manager);
        FAIL() << "a folder loaded as sources.toml";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Source);
        EXPECT_TRUE(std::string(error.what()).starts_with("IO error: ")) << error.what();
    }
}

TEST(SourcesManager, AddingATakenNameFailsAndKeepsTheSource) {
    SourcesManager manager("/unused/sources.toml");
    manager.add_source("local", LocalSource{"/first"}, 3);
    try {
        manager.add_source("local", LocalSource{"/second"}, 0);
        FAIL() << "the name was taken twice";
    } catch (const ServiceError& error) {
        EXPECT_EQ(std::string(error.what()), "Source already exists: local");
        EXPECT_EQ(error.kind(), ServiceError::Kind::Source);
    }
    EXPECT_EQ(sources_map_lookup(manager, "local"),
              (SourceDefinition{.name = "local", .source = LocalSource{"/first"}, .priority = 3}));
    EXPECT_FALSE(fs::exists("/unused/sources.toml"));
    EXPECT_EQ(manager.listing_ttl(), std::chrono::seconds(300));
    EXPECT_EQ(manager.index_root(), std::nullopt);
}

}  // namespace
}  // namespace plumewise::core::sources
