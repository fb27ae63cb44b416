/*
 * Follows repository definitions from TOML text to a checked list. parse_repositories_toml reads
 * the document and fails on bad syntax, missing fields or unknown variants;
 * validate_repository_auth then judges a definition that has been read, giving a message for the
 * first broken rule or nothing. load_user_repositories joins the two for the user's own file and
 * puts the file's path into the error. merge_repository_lists combines project and user
 * definitions by name. The split matters when adding a case: a definition can read without error
 * and still be rejected by validation.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::repository {
namespace {

using manifest::GitMarketplaceConnection;
using manifest::HttpRegistryConnection;
using manifest::LocalConnection;
using manifest::ZipUrlConnection;

/// The reader's problem for a bad document, or "(read)" when it reads.
std::string read_problem(std::string_view text) {
    try {
        parse_repositories_toml(text);
    } catch (const ServiceError& error) {
        // Checked here so that each bad document must also fail with the reader's own kind of
        // error. It does not stop the function, so the problem text is still compared.
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return toml::read_problem(error);
    }
    // Differs from each problem text in use, so a document that unexpectedly reads fails the
    // comparison.
    return "(read)";
}

RepositoryDefinition only_definition(std::string_view text) {
    std::vector<RepositoryDefinition> definitions = parse_repositories_toml(text);
    EXPECT_EQ(definitions.size(), 1u);
    // The check above does not stop the test; at() throws on an empty list where indexing would be
    // undefined.
    return definitions.at(0);
}

TEST(RepositoriesToml, ReadsEveryShapeAndKeyInFileOrder) {
    // Unknown keys are placed at four levels, at the top, in a definition, in auth and in storage,
    // and none of them is an error. The registry's priority of -5 does not move it: reading keeps
    // file order and does not sort.
    const std::vector<RepositoryDefinition> definitions = parse_repositories_toml(R"(
description = "ignored at the top"

[[repositories]]
name = "market"
type = "git-marketplace"
url = "https://example.org/market.git"
branch = "main"

[[repositories]]
name = "registry"
type = "http-registry"
priority = -5
index_url = "https://registry.example.org/index/"
description = "ignored in a definition"
auth = { type = "command", command = ["helper", "--token"], note = "ignored in auth" }
storage = { type = "s3", bucket = "skills", region = "eu", colour = "ignored in storage" }

[[repositories]]
name = "zips"
type = "zip-url"
priority = 3
base_url = "https://zips.example.org/"

[[repositories]]
name = "here"
type = "local"
path = "./skills"
)");

    const std::vector<RepositoryDefinition> expected = {
        {.name = "market",
         .type = RepositoryKind::GitMarketplace,
         .connection = GitMarketplaceConnection{.url = "https://example.org/market.git", .branch = "main"}},
        {.name = "registry",
         .type = RepositoryKind::HttpRegistry,
         .priority = -5,
         .connection = HttpRegistryConnection{"https://registry.example.org/index/"},
         .auth = RepositoryAuth{.type = RepositoryAuthType::Command, .command = {"helper", "--token"}},
         .storage = StorageConfig{.type = "s3", .bucket = "skills", .region = "eu"}},
        {.name = "zips", .type = RepositoryKind::ZipUrl, .priority = 3, .connection = ZipUrlConnection{"https://zips.example.org/"}},
        {.name = "here", .type = RepositoryKind::Local, .connection = LocalConnection{"./skills"}},
    };
    EXPECT_EQ(definitions, expected);
}

TEST(RepositoriesToml, AnEmptyOrMissingListReadsAsNoDefinitions) {
    EXPECT_TRUE(parse_repositories_toml("").empty());
    EXPECT_TRUE(parse_repositories_toml("repositories = []\n").empty());
    // Other top-level keys do not make the list required.
    EXPECT_TRUE(parse_repositories_toml("other = 1\n").empty());
}

TEST(RepositoriesToml, TheFirstConnectionShapeThatReadsWinsWhateverTheType) {
    // Both `path` and `url` are present. The git shape is tried before the local one and wins,
    // although type says local; reading reports nothing, and validation is where the clash comes
    // out.
    const RepositoryDefinition both = only_definition(
        "[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nurl = \"https://e.org/r.git\"\n");
    EXPECT_EQ(both.connection, manifest::RepositoryConnection(GitMarketplaceConnection{.url = "https://e.org/r.git"}));
    EXPECT_EQ(validate_repository_auth(both),
              "Repository 'x' declares type = \"local\" but sets `url`, which is the connection key for "
              "git-marketplace repositories. Use the key that matches the type, or change the type.");

    // A wrongly typed key rules its shape out, so the next shape may read.
    const RepositoryDefinition typed = only_definition(
        "[[repositories]]\nname = \"x\"\ntype = \"local\"\nurl = 5\npath = \"/p\"\n");
    EXPECT_EQ(typed.connection, manifest::RepositoryConnection(LocalConnection{"/p"}));
}

TEST(RepositoriesToml, ABadDefinitionFailsTheWholeFile) {
    // One bad entry gives an error instead of a shortened list. In the last row 2147483648 is one
    // more than a 32-bit signed integer holds, and it is refused rather than wrapped.
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {"[[repositories]]\ntype = \"local\"\npath = \"/p\"\n", "missing field `name`"},
        {"[[repositories]]\nname = \"x\"\npath = \"/p\"\n", "missing field `type`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"svn\"\npath = \"/p\"\n",
         "unknown variant `svn`, expected one of `git-marketplace`, `http-registry`, `zip-url`, `local`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"zip-url\"\nzip_url = \"https://z/\"\n",
         "data did not match any variant of untagged enum RepositoryConfig"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nauth = { env_var = \"T\" }\n",
         "missing field `type`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nauth = { type = \"pat\" }\n",
         "missing field `env_var`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nauth = { type = \"command\" }\n",
         "missing field `command`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nauth = { type = \"basic\" }\n",
         "unknown variant `basic`, expected one of `pat`, `bearer`, `command`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\nstorage = { bucket = \"b\" }\n",
         "missing field `type`"},
        {"[[repositories]]\nname = \"x\"\ntype = \"local\"\npath = \"/p\"\npriority = 2147483648\n",
         "invalid value: integer `2147483648`, expected an integer from -2147483648 to 2147483647"},
    };
    // The rows have no name, so the document itself is printed on failure.
    for (const auto& [text, problem] : cases) EXPECT_EQ(read_problem(text), problem) << text;

    // A key named twice is a syntax error of the document itself.
    EXPECT_EQ(test::service_error_kind([] { parse_repositories_toml("[[repositories]]\nname = \"x\"\nname = \"y\"\n"); }), ServiceError::Kind::TomlRead);
}

TEST(RepositoryValidation, TheFirstBrokenRuleGivesItsMessage) {
    // Builds a git connection with the given branch and tag, either of which may be left out, to
    // reach the rule that they exclude each other.
    const auto git = [](std::optional<std::string> branch, std::optional<std::string> tag) {
        return GitMarketplaceConnection{.url = "https://e.org/r.git", .branch = branch, .tag = tag};
    };
    // Valid in itself, so where a row's message objects to this auth, the cause is the
    // repository's type and not the auth's contents.
    const RepositoryAuth pat{.type = RepositoryAuthType::Pat, .env_var = "TOKEN"};
    // A row with nullopt must pass. Valid and invalid rows stand side by side for the same rule:
    // the command {"helper"} passes, while an empty command and {"  \t", "x"} fail, since the
    // first word is the program and whitespace alone does not name one. An env_var of one space is
    // refused in the same way.
    const struct {
        RepositoryDefinition definition;
        std::optional<std::string> message;
    } cases[] = {
        {{.name = "r", .type = RepositoryKind::HttpRegistry, .connection = ZipUrlConnection{"https://z/"}},
         "Repository 'r' declares type = \"http-registry\" but sets `zip_url`, which is the connection key for "
         "zip-url repositories. Use the key that matches the type, or change the type."},
        // Branch with tag is reported although the auth is wrong too.
        {{.name = "g", .type = RepositoryKind::GitMarketplace, .connection = git("main", "v1"), .auth = pat},
         "Repository 'g' sets both branch = \"main\" and tag = \"v1\"; they are mutually exclusive. Keep one."},
        {{.name = "g", .type = RepositoryKind::GitMarketplace, .connection = git("main", std::nullopt)}, std::nullopt},
        {{.name = "h",
          .type = RepositoryKind::HttpRegistry,
          .connection = HttpRegistryConnection{"https://r/"},
          .auth = RepositoryAuth{.type = RepositoryAuthType::Command}},
         "Repository 'h' has command auth with no program; set `command = [\"program\", \"arg\", ...]`."},
        {{.name = "h",
          .type = RepositoryKind::HttpRegistry,
          .connection = HttpRegistryConnection{"https://r/"},
          .auth = RepositoryAuth{.type = RepositoryAuthType::Command, .command = {"  \t", "x"}}},
         "Repository 'h' has command auth with no program; set `command = [\"program\", \"arg\", ...]`."},
        {{.name = "h",
          .type = RepositoryKind::HttpRegistry,
          .connection = HttpRegistryConnection{"https://r/"},
          .auth = RepositoryAuth{.type = RepositoryAuthType::Command, .command = {"helper"}}},
         std::nullopt},
        {{.name = "h",
          .type = RepositoryKind::HttpRegistry,
          .connection = HttpRegistryConnection{"https://r/"},
          .auth = RepositoryAuth{.type = RepositoryAuthType::Bearer, .env_var = " "}},
         "Repository 'h' has bearer auth with an empty `env_var`; name the environment variable that holds the "
         "token."},
        {{.name = "h",
          .type = RepositoryKind::HttpRegistry,
          .connection = HttpRegistryConnection{"https://r/"},
          .auth = RepositoryAuth{.type = RepositoryAuthType::Bearer, .env_var = "REGISTRY_TOKEN"}},
         std::nullopt},
        {{.name = "l", .type = RepositoryKind::Local, .connection = LocalConnection{"/p"}, .auth = pat},
         "Repository 'l' has `auth` configured, but local repositories read from the filesystem and never use "
         "it. Remove `auth`."},
        {{.name = "z", .type = RepositoryKind::ZipUrl, .connection = ZipUrlConnection{"https://z/"}, .auth = pat},
         "Source 'z' has `auth` configured, but zip-url sources fetch via a plain HTTP GET and do not support an "
         "`auth` block -- plumewise does not inject PAT/basic credentials into zip-url requests. Remove `auth` "
         "from this source and use a pre-signed URL instead (e.g. an S3 or GCS presigned URL), which embeds the "
         "credential in the URL itself and needs no separate `auth` configuration."},
    };
    for (const auto& [definition, message] : cases) {
        EXPECT_EQ(validate_repository_auth(definition), message) << definition.name;
    }

    // Only a tag is set, so the branch and tag rule does not fire and the auth rule is reached.
    // Just the two ends of this long message are compared.
    const std::optional<std::string> git_auth = validate_repository_auth(
        {.name = "g", .type = RepositoryKind::GitMarketplace, .connection = git(std::nullopt, "v1"), .auth = pat});
    ASSERT_TRUE(git_auth);
    EXPECT_TRUE(git_auth->starts_with("Source 'g' has `auth` configured, but git sources authenticate via the "
                                      "system git credential helper or SSH agent"));
    EXPECT_TRUE(git_auth->ends_with(") with a key loaded in your SSH agent."));
}

TEST(RepositoryLists, TheUserDefinitionWinsANameClash) {
    // The URL only marks the origin: p for the project list, u for the user list.
    const auto named = [](std::string name, std::string url) {
        return RepositoryDefinition{.name = std::move(name),
                                    .type = RepositoryKind::HttpRegistry,
                                    .connection = HttpRegistryConnection{std::move(url)}};
    };
    // The first list is the project's, the second the user's. The project's b is dropped, and the
    // user's entries follow what remains, so b moves from second place to third: a, c, b, d.
    const std::vector<RepositoryDefinition> merged =
        merge_repository_lists({named("a", "p"), named("b", "p"), named("c", "p")}, {named("b", "u"), named("d", "u")});
    EXPECT_EQ(merged, (std::vector{named("a", "p"), named("c", "p"), named("b", "u"), named("d", "u")}));
}

TEST(RepositoryLists, TheUserFileIsFoundReadAndValidated) {
    // Declared before the variable's guard, so on leaving the test the guard is undone first and
    // the folder goes last.
    testing::ScratchDir scratch;
    const testing::ScopedEnv xdg("XDG_CONFIG_HOME", scratch.path().string());
    const std::optional<std::filesystem::path> path = global_repositories_toml_path();
    EXPECT_EQ(path, scratch.path() / "plumewise" / "repositories.toml");
    // A missing file and a missing path both mean no user repositories, not an error.
    EXPECT_TRUE(load_user_repositories(path).empty());
    EXPECT_TRUE(load_user_repositories(std::nullopt).empty());

    // The first definition is valid. The second has well-formed auth that a local repository may
    // not carry, so the text reads and validation stops it; the valid one is not returned either.
    scratch.write("plumewise/repositories.toml",
                  "[[repositories]]\nname = \"ok\"\ntype = \"local\"\npath = \"/p\"\n"
                  "[[repositories]]\nname = \"bad\"\ntype = \"local\"\npath = \"/p\"\nauth = { type = \"pat\", "
                  "env_var = \"T\" }\n");
    EXPECT_EQ(test::service_error_text([&] { load_user_repositories(path); }),
              "Configuration error: " + path->string() +
                  ": Repository 'bad' has `auth` configured, but local repositories read from the filesystem and "
                  "never use it. Remove `auth`.");

    // A name of the wrong type fails in the reader, before validation. The caller still gets a
    // configuration error that names the file, not the reader's bare error.
    scratch.write("plumewise/repositories.toml", "[[repositories]]\nname = 1\n");
    const std::string parse_failure = test::service_error_text([&] { load_user_repositories(path); });
    EXPECT_TRUE(parse_failure.starts_with("Configuration error: Failed to parse " + path->string() + ": "))
        << parse_failure;
}

}  // namespace
}  // namespace plumewise::core::repository
