/*
 * Pins how one element of the repositories array is read, refused and written. Reading tests wrap
 * bare keys with entry_text and go through the whole manifest reader, so they cover the path a
 * real project file takes. The writing test skips the reader and renders the table that
 * repository_definition_table builds. The connection is chosen from the keys that are present and
 * not from the type, which the tests keep apart by mixing the two freely.
 */
#include <gtest/gtest.h>

#include "manifest_fixture.hpp"

namespace plumewise::core::manifest {
namespace {

using testing::read_problem;

// The double-bracket header opens a new array element, so the keys that follow belong to it. A
// later [tool.plumewise.repositories.auth] header in the same text attaches to that same element.
std::string entry_text(std::string_view keys) { return "[[tool.plumewise.repositories]]\n" + std::string(keys); }

// Dereferences each optional on the way without a check, so the keys must form a valid entry;
// refused text belongs in read_problem. The entry is returned by value because the manifest it
// comes from is a temporary.
RepositoryDefinition read_entry(std::string_view keys) {
    return deserialize_project_manifest(entry_text(keys)).tool->plumewise->repositories->front();
}

TEST(ManifestRepositories, ConnectionIsTheFirstShapeWhoseKeysFit) {
    // The shapes are tried in the order index_url, url, zip_url, path, and surplus keys are
    // ignored. In the last row url is present but branch = 1 is not a string, so the git shape
    // does not fit and path decides, giving LocalConnection p.
    const std::pair<const char*, RepositoryConnection> cases[] = {
        {"index_url = \"https://i\"\nurl = \"https://g\"\n", HttpRegistryConnection{"https://i"}},
        {"url = \"u\"\nzip_url = \"z\"\npath = \"p\"\nbranch = \"dev\"\n", GitMarketplaceConnection{"u", "dev", {}}},
        {"zip_url = \"z\"\npath = \"p\"\n", ZipUrlConnection{"z"}},
        {"path = \"p\"\n", LocalConnection{"p"}},
        {"url = \"u\"\nbranch = 1\npath = \"p\"\n", LocalConnection{"p"}},
    };
    for (const auto& [keys, connection] : cases) {
        // Each row declares type local whatever its keys say, which shows that the type neither
        // steers nor vetoes the choice of connection.
        const RepositoryDefinition entry = read_entry(std::string("name = \"r\"\ntype = \"local\"\npriority = 0\n") + keys);
        EXPECT_EQ(entry.connection, connection) << keys;
        EXPECT_EQ(entry.type, RepositoryKind::Local);
    }
    EXPECT_EQ(read_entry("name = \"r\"\ntype = \"http-registry\"\npriority = 1\nurl = \"u\"\n").connection,
              RepositoryConnection(GitMarketplaceConnection{"u"}));
}

// A project's entry is declared in the project, and a pat entry without a variable reads PAT_TOKEN.
TEST(ManifestRepositories, ReadsAuthWithItsOptionalVariable) {
    // 4294967295 is the largest value of an unsigned 32-bit integer and must survive unchanged.
    // The unknown key command inside auth is skipped, and declared_in_project is true although no
    // key asks for it.
    const RepositoryDefinition entry =
        read_entry("name = \"r\"\ntype = \"zip-url\"\npriority = 4294967295\nzip_url = \"z\"\n"
                   "auth = { type = \"pat\", env_var = \"TOKEN\", command = \"x\" }\n");
    EXPECT_EQ(entry, (RepositoryDefinition{.name = "r",
                                           .type = RepositoryKind::ZipUrl,
                                           .priority = 4294967295,
                                           .connection = ZipUrlConnection{"z"},
                                           .auth = RepositoryAuth{.type = RepositoryAuthType::Pat, .env_var = "TOKEN"},
                                           .declared_in_project = true}));
    // The text ends with the auth header, so whatever a caller appends lands inside auth and not
    // in the entry.
    const std::string head = "name = \"r\"\ntype = \"local\"\npriority = 0\npath = \"p\"\n[tool.plumewise.repositories.auth]\n";
    const RepositoryAuth pat = *read_entry(head + "type = \"pat\"\n").auth;
    EXPECT_EQ(pat, (RepositoryAuth{.type = RepositoryAuthType::Pat}));
    // The default is applied when the variable is looked up: the entry read above still has no
    // env_var, so a rewrite would not invent one.
    EXPECT_EQ(token_variable(pat), "PAT_TOKEN");
    EXPECT_EQ(token_variable(*read_entry(head + "type = \"bearer\"\nenv_var = \"TOKEN\"\n").auth), "TOKEN");
}

TEST(ManifestRepositories, RefusalsCarryTheReaderTexts) {
    const std::string head = "name = \"r\"\ntype = \"local\"\n";
    // The shared head leaves out priority so that rows can supply a bad one or none. The row with
    // url and branch = 1 has no path to fall back on, unlike the similar row in the connection
    // test, so no shape fits and the whole entry is refused.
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
    // The storage setting is filled in but does not appear in the expected text. Of the optional
    // git keys only tag has a value, so no branch line is written.
    const RepositoryDefinition entry{.name = "acme",
                                     .type = RepositoryKind::GitMarketplace,
                                     .priority = 7,
                                     .connection = GitMarketplaceConnection{"https://g/m.git", std::nullopt, "v2"},
                                     .auth = RepositoryAuth{.type = RepositoryAuthType::Pat, .env_var = "ACME"},
                                     .storage = StorageConfig{.type = "s3"}};
    toml::Table document;
    // The table goes into a bare document under the key repositories, hence the short header. In
    // TOML a key after a subtable header belongs to that subtable, so auth has to follow the
    // entry's plain keys.
    document.set("repositories", toml::Array{repository_definition_table(entry)});
    EXPECT_EQ(toml::render_document(document),
              "[[repositories]]\nname = \"acme\"\ntype = \"git-marketplace\"\npriority = 7\n"
              "url = \"https://g/m.git\"\ntag = \"v2\"\n\n"
              "[repositories.auth]\ntype = \"pat\"\nenv_var = \"ACME\"\n");
}

}  // namespace
}  // namespace plumewise::core::manifest
