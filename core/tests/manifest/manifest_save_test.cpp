/*
 * Checks the text that saving a manifest leaves on disk. Saving is a merge: the model supplies the
 * keys it knows, the existing file supplies the others, and the result is written in sorted order.
 * The helpers write a starting file, read the same text into a model, let a callback edit it,
 * save, and return the new text for an exact comparison. The remaining tests cover a missing file,
 * a symbolic link, and failures that must leave the old content in place.
 */
#include <gtest/gtest.h>

#include "manifest_fixture.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;

// Loads the file, lets `change` edit the model, saves it back and returns the new text.
template <class Change>
std::string saved_after(const ScratchDir& dir, const std::string& before, Change change) {
    // The file has to exist before the save, because keys the model does not hold can only come
    // from there.
    const auto path = dir.write("skill-project.toml", before);
    ProjectManifest manifest = deserialize_project_manifest(before);
    change(manifest);
    manifest.save(path);
    return read_file(path);
}

// With no edit made, whatever differs from the input is the work of the save itself.
std::string saved(const ScratchDir& dir, const std::string& before) {
    return saved_after(dir, before, [](ProjectManifest&) {});
}

TEST(ManifestSave, MergesIntoTheFileInSortedOrderKeepingOtherTables) {
    ScratchDir dir;
    // The comment is lost, the schema version rises from 1 to 2, and defaults such as
    // `install_depth = 5` are written out. The inline `origin` table becomes tables of its own.
    // `["dev"]` stays on one line, while `[1, 2]` is spread over several with a trailing comma.
    // The date and the `tool.other` keys, which come from the file, keep their values.
    EXPECT_EQ(saved(dir, R"(# a comment
schema_version = "1"
[tool.plumewise]
skills_directory = ".skills"
auto_reindex = false
[tool.plumewise.eval]
prompts = "p.csv"
[[tool.plumewise.repositories]]
name = "r"
type = "http-registry"
priority = 1
index_url = "https://i"
auth = { type = "pat" }
[tool.other]
z = 1
a = [1, 2]
[bundles.kit]
when = 1979-05-27T07:32:00Z
members = []
[dependencies.pdf]
groups = ["dev"]
origin = { url = "u", type = "git", ref = { branch = "main" } }
)"),
              R"(schema_version = "2"

[bundles.kit]
members = []
when = 1979-05-27T07:32:00Z

[dependencies.pdf]
groups = ["dev"]

[dependencies.pdf.origin]
type = "git"
url = "u"

[dependencies.pdf.origin.ref]
branch = "main"

[tool.other]
a = [
    1,
    2,
]
z = 1

[tool.plumewise]
auto_reindex = false
install_depth = 5
skills_directory = ".skills"
skip_transitive = false

[tool.plumewise.eval]
fail_on_missing_agent = true
pass_threshold = 1.0
prompts = "p.csv"
timeout_seconds = 900
trials_per_case = 1

[[tool.plumewise.repositories]]
index_url = "https://i"
name = "r"
priority = 1
type = "http-registry"

[tool.plumewise.repositories.auth]
type = "pat"
)");
}

TEST(ManifestSave, CreatesAMissingFileWithTheModelAlone) {
    ScratchDir dir;
    ProjectManifest manifest;
    // `dependencies` is optional and starts unset, so it must be created before an entry is added.
    // The sections left unset do not appear in the new file.
    manifest.dependencies.emplace();
    manifest.dependencies->entries.emplace("pdf", DependencySpec{std::string("^1")});
    manifest.save(dir.path() / "skill-project.toml");
    EXPECT_EQ(read_file(dir.path() / "skill-project.toml"), "schema_version = \"2\"\n\n[dependencies]\npdf = \"^1\"\n");
}

TEST(ManifestSave, ALinkedManifestStaysALinkWithItsTargetUpdated) {
    ScratchDir dir;
    const auto shared = dir.write("shared/skill-project.toml", "[dependencies]\n");
    std::filesystem::create_directories(dir.path() / "project");
    const auto link = dir.path() / "project" / "skill-project.toml";
    // Renaming a new file over the link would replace the link itself. The two checks after the
    // save catch that: the path must still be a link, and the shared file must hold the new text.
    std::filesystem::create_symlink(shared, link);

    ProjectManifest manifest = deserialize_project_manifest(read_file(link));
    manifest.dependencies->entries.emplace("pdf", DependencySpec{std::string("^1")});
    manifest.save(link);

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(shared), "schema_version = \"2\"\n\n[dependencies]\npdf = \"^1\"\n");
}

TEST(ManifestSave, TheModelDecidesDependenciesAndTheKeysItKnows) {
    ScratchDir dir;
    const std::string before =
        "[dependencies]\na = \"1\"\nb = \"2\"\n[metadata]\nid = \"x\"\nlicense = \"MIT\"\n"
        "[tool.plumewise]\nskills_directory = \"s\"\nfuture = 1\n[tool.plumewise.manifests]\nold = \"o.toml\"\n"
        "[tool.plumewise.eval]\nprompts = \"p\"\nchecks = \"c\"\n";
    // What the callback removes must vanish although the file still holds it: dependency `b`,
    // `id`, `skills_directory`, the `manifests` table and `checks`. `future`, which the callback
    // does not touch, stays.
    EXPECT_EQ(saved_after(dir, before,
                          [](ProjectManifest& m) {
                              m.dependencies->entries.erase("b");
                              m.metadata->id.reset();
                              auto& tool = *m.tool->plumewise;
                              tool.skills_directory.reset();
                              tool.manifests.reset();
                              tool.eval->checks.reset();
                          }),
              "schema_version = \"2\"\n\n[dependencies]\na = \"1\"\n\n[metadata]\nlicense = \"MIT\"\n\n"
              "[tool.plumewise]\nauto_reindex = true\nfuture = 1\ninstall_depth = 5\nskip_transitive = false\n\n"
              "[tool.plumewise.eval]\nfail_on_missing_agent = true\npass_threshold = 1.0\nprompts = \"p\"\n"
              "timeout_seconds = 900\ntrials_per_case = 1\n");

    // The two resets act differently. Without dependencies in the model the table is removed from
    // the file, but an unset `metadata` leaves the file's table as it was, `id` included.
    EXPECT_EQ(saved_after(dir, "[dependencies]\na = \"1\"\n[metadata]\nid = \"x\"\n",
                          [](ProjectManifest& m) {
                              m.dependencies.reset();
                              m.metadata.reset();
                          }),
              "schema_version = \"2\"\n\n[metadata]\nid = \"x\"\n");
    // An empty but present map keeps its bare header, unlike the reset above, which drops the
    // table.
    EXPECT_EQ(saved_after(dir, "[dependencies]\na = \"1\"\n", [](ProjectManifest& m) { m.dependencies->entries.clear(); }),
              "schema_version = \"2\"\n\n[dependencies]\n");
}

TEST(ManifestSave, LeavesAFileItCannotUseAsItWas) {
    ScratchDir dir;
    // The model is a plain default one, so the failure comes from the file that the save must
    // first read and merge into.
    const std::pair<std::string, std::string> cases[] = {
        {"[dependencies\na = 1\n", "Parse error: TOML parse error at line 1"},
        {"a = \"\xff\"\n", "IO error: stream did not contain valid UTF-8"},
    };
    for (const auto& [content, message] : cases) {
        const auto path = dir.write("skill-project.toml", content);
        try {
            ProjectManifest{}.save(path);
            ADD_FAILURE() << "saved over " << content;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.detail().substr(0, message.size()), message);
        }
        // Overwriting here would destroy content that the user could still repair by hand.
        EXPECT_EQ(read_file(path), content);
    }

    // Now the file is fine and the model is not: a local path with byte 0xFF cannot be written as
    // TOML text, which has to be UTF-8.
    ProjectManifest unwritable;
    unwritable.dependencies.emplace();
    unwritable.dependencies->entries.emplace(
        "a", DependencySpec{DependencySpec::Inline{model::LocalOrigin{"p\xff"}, std::nullopt}});
    const auto path = dir.write("skill-project.toml", "x = 1\n");
    try {
        unwritable.save(path);
        ADD_FAILURE() << "saved a path that is not UTF-8";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        EXPECT_EQ(error.detail(), "Serialize error: path contains invalid UTF-8 characters");
    }
    // The model must be turned into text before the file is touched, or this content would be
    // lost.
    EXPECT_EQ(read_file(path), "x = 1\n");
}

TEST(ManifestError, AMissingFileIsAConfigurationErrorNamingIt) {
    // `what()` puts the "Configuration error: " prefix before the detail. The temporary error
    // lives until the comparison ends, so the pointer stays valid.
    EXPECT_STREQ(manifest_not_found("/p/skill-project.toml").what(),
                 "Configuration error: Manifest file not found: /p/skill-project.toml");
}

}  // namespace
}  // namespace plumewise::core::manifest
