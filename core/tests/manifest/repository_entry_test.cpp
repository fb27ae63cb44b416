#include <gtest/gtest.h>

#include "manifest_fixture.hpp"

namespace plumewise::core::manifest {
namespace {

using testing::read_problem;

std::string entry_text(std::string_view keys) { return "[[tool.plumewise.repositories]]\n" + std::string(keys); }

RepositoryDefinition read_entry(std::string_view keys) {
    return deserialize_project_manifest(entry_text(keys)).tool->plumewise->repositories->front();
}

TEST(ManifestRepositories, ConnectionIsTheFirstShapeWhoseKeysFit) {
    const std::pair<const char*, RepositoryConnection> cases[] = {
        {"index_url = \"https://i\"\nurl = \"https://g\"\n", HttpRegistryConnection{"https://i"}},
        {"url = \"u\"\nzip_url = \"z\"\npath = \"p\"\nbranch = \"dev\"\n", GitMarketplaceConnection{"u", "dev", {}}},
        {"zip_url = \"z\"\npath = \"p\"\n", ZipUrlConnection{"z"}},
        {"path = \"p\"\n", LocalConnection{"p"}},
        {"url = \"u\"\nbranch = 1\npath = \"p\"\n", LocalConnection{"p"}},
    };
    for (const auto& [keys, connection] : cases) {
        const RepositoryDefinition entry = read_entry(std::string("name = \"r\"\ntype = \"local\"\npriority = 0\n") + keys);
        EXPECT_EQ(entry.connection, connection) << keys;
        EXPECT_EQ(entry.type, RepositoryKind::Local);
    }
    EXPECT_EQ(read_entry("name = \"r\"\ntype = \"http-registry\"\npriority = 1\nurl = \"u\"\n").connection,
              RepositoryConnection(GitMarketplaceConnection{"u"}));
}

TEST(ManifestRepositories, ReadsAuthWithItsOptionalVariable) {
    const RepositoryDefinition entry =
        read_entry("name = \"r\"\ntype = \"zip-url\"\npriority = 3\nzip_url = \"z\"\n"
                   "auth = { type = \"pat\", env_var = \"TOKEN\", command = \"x\" }\n");
    EXPECT_EQ(entry, (RepositoryDefinition{"r", RepositoryKind::ZipUrl, 3, AuthConfig{AuthType::Pat, "TOKEN"},
                                           ZipUrlConnection{"z"}}));
    EXPECT_EQ(read_entry("name = \"r\"\ntype = \"local\"\npriority = 0\npath = \"p\"\n[tool.plumewise.repositories.auth]\n"
                         "type = \"bearer\"\n")
                  .auth,
              (AuthConfig{AuthType::Bearer, std::nullopt}));
}

TEST(ManifestRepositories, RefusalsCarryTheReaderTexts) {
    const std::string head = "name = \"r\"\ntype = \"local\"\n";
    const std::pair<std::string, std::string> cases[] = {
        {head + "priority = -1\npath = \"p\"\n", "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        {head + "priority = 4294967296\npath = \"p\"\n",
         "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
        {head + "path = \"p\"\n", "missing field `priority`"},
        {"type = \"local\"\npath = \"p\"\n", "missing field `name`"},
        {head + "priority = 0\n", "data did not match any variant of untagged enum RepositoryConnection"},
        {head + "priority = 0\nurl = \"u\"\nbranch = 1\n",
         "data did not match any variant of untagged enum RepositoryConnection"},
        {"name = \"r\"\ntype = \"s3\"\npriority = 0\npath = \"p\"\n",
         "unknown variant `s3`, expected one of `http-registry`, `git-marketplace`, `zip-url`, `local`"},
        {head + "priority = 0\npath = \"p\"\nauth = { type = \"command\" }\n",
         "unknown variant `command`, expected one of `pat`, `bearer`"},
        {head + "priority = 0\npath = \"p\"\nauth = { env_var = \"T\" }\n", "missing field `type`"},
        {head + "priority = 0\npath = \"p\"\nauth = \"pat\"\n", "invalid type: string \"pat\", expected struct AuthConfig"},
    };
    for (const auto& [keys, problem] : cases) EXPECT_EQ(read_problem(entry_text(keys)), problem) << keys;
    EXPECT_EQ(read_problem("[tool.plumewise]\nrepositories = [[1]]\n"),
              "invalid type: array, expected struct RepositoryDefinition");
    EXPECT_EQ(read_problem("[tool.plumewise]\nrepositories = 1\n"), "invalid type: integer `1`, expected a sequence");
}

TEST(ManifestRepositories, WritesNameTypePriorityConnectionThenAuth) {
    const RepositoryDefinition entry{"acme", RepositoryKind::GitMarketplace, 7, AuthConfig{AuthType::Pat, "ACME"},
                                     GitMarketplaceConnection{"https://g/m.git", std::nullopt, "v2"}};
    toml::Table document;
    document.set("repositories", toml::Array{repository_definition_table(entry)});
    EXPECT_EQ(toml::render_document(document),
              "[[repositories]]\nname = \"acme\"\ntype = \"git-marketplace\"\npriority = 7\n"
              "url = \"https://g/m.git\"\ntag = \"v2\"\n\n"
              "[repositories.auth]\ntype = \"pat\"\nenv_var = \"ACME\"\n");
}

}  // namespace
}  // namespace plumewise::core::manifest
