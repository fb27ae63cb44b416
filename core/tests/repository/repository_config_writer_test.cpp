/*
 * Saves a RepositoryManager's list through its config path and reads the file back, once for a
 * repositories.toml of its own and otherwise for the list inside a skill-project.toml. A save to
 * the project file needs the project's writer lease, keeps the other tables and refuses an entry
 * with command auth before touching the file. Entries are added to or removed from the manager
 * first, and a save then writes its current list.
 */
#include "plumewise/core/repository/repository_config_writer.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::repository {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

RepositoryDefinition git(std::string name, std::int32_t priority) {
    return RepositoryDefinition{.name = std::move(name), .type = RepositoryKind::GitMarketplace, .priority = priority,
                                .connection = manifest::GitMarketplaceConnection{.url = "https://h.example/m.git",
                                                                             .branch = "main"}};
}

// Its command auth is accepted in a repositories.toml but refused in a project file, and this one
// definition serves to show both.
const RepositoryDefinition kRegistry{
    .name = "reg", .type = RepositoryKind::HttpRegistry, .priority = -1,
    .connection = manifest::HttpRegistryConnection{"https://r.example.com"},
    .auth = RepositoryAuth{.type = RepositoryAuthType::Command, .command = {"cred", "--get"}}};
const RepositoryDefinition kZip{
    .name = "zips", .type = RepositoryKind::ZipUrl, .priority = 10,
    .connection = manifest::ZipUrlConnection{"https://z.example.com/base"},
    .storage = StorageConfig{.type = "s3", .bucket = "b"}};

TEST(RepositoryConfigWriter, WritesRepositoriesTomlByPriorityInItsLayout) {
    const ScratchDir dir;
    // Given with priorities 10, -1 and 10, these are written as reg, market, zips: ascending
    // priority, with the two tens in the order given here.
    RepositoryManager manager({git("market", 10), kRegistry, kZip});
    manager.set_config_path(dir.path() / "conf/repositories.toml");
    save_repositories_to_manifest(manager);
    const std::string text = read_file(dir.path() / "conf/repositories.toml");
    EXPECT_EQ(text,
              "[[repositories]]\nname = \"reg\"\ntype = \"http-registry\"\npriority = -1\n"
              "index_url = \"https://r.example.com\"\n\n[repositories.auth]\ntype = \"command\"\ncommand = [\n"
              "    \"cred\",\n    \"--get\",\n]\n\n"
              "[[repositories]]\nname = \"market\"\ntype = \"git-marketplace\"\npriority = 10\n"
              "url = \"https://h.example/m.git\"\nbranch = \"main\"\n\n"
              "[[repositories]]\nname = \"zips\"\ntype = \"zip-url\"\npriority = 10\n"
              "base_url = \"https://z.example.com/base\"\n\n[repositories.storage]\ntype = \"s3\"\nbucket = \"b\"\n");
    // Reading the text back must give equal definitions, so a field the writer drops would show
    // here.
    EXPECT_EQ(parse_repositories_toml(text), (std::vector<RepositoryDefinition>{kRegistry, git("market", 10), kZip}));

    // An empty list has no [[repositories]] table to write, so it takes the form of an explicit
    // empty array.
    serialize_repositories_config(dir.path() / "empty.toml", {});
    EXPECT_TRUE(parse_repositories_toml(read_file(dir.path() / "empty.toml")).empty());
    EXPECT_EQ(read_file(dir.path() / "empty.toml"), "repositories = []\n");
}

TEST(RepositoryConfigWriter, ProjectSaveReplacesOnlyTheRepositoriesList) {
    const ScratchDir dir;
    const fs::path path = dir.write("skill-project.toml",
                                    "[dependencies]\npdf = \"1.0.0\"\n\n[tool.plumewise]\ninstall_depth = 2\n"
                                    "\n[[tool.plumewise.repositories]]\nname = \"old\"\ntype = \"local\"\npriority = 0\npath = \"x\"\n"
                                    "\n[tool.other]\nkeep = true\n");
    // The manager starts empty and is not filled from the file, so "old" is absent from it and
    // disappears on save.
    RepositoryManager manager({});
    manager.set_config_path(path);
    add_repository_entry(manager, "zips", kZip);
    EXPECT_EQ(test::error_text([&] { add_repository_entry(manager, "zips", git("zips", 0)); }), "Repository 'zips' already exists");
    save_repositories_to_manifest(manager);

    const manifest::ProjectManifest saved = manifest::load_project_manifest(path);
    EXPECT_EQ(saved.dependencies->entries.size(), 1u);
    EXPECT_EQ(saved.tool->plumewise->install_depth, 2u);
    // kZip's storage is not part of the expected entry, and declared_in_project, which kZip does
    // not set, comes back true.
    EXPECT_EQ(saved.tool->plumewise->repositories,
              (std::vector<manifest::RepositoryDefinition>{{.name = "zips", .type = manifest::RepositoryKind::ZipUrl,
                                                            .priority = 10,
                                                            .connection = manifest::ZipUrlConnection{"https://z.example.com/base"},
                                                            .declared_in_project = true}}));
    EXPECT_NE(read_file(path).find("[tool.other]"), std::string::npos);

    add_repository_entry(manager, "reg", kRegistry);
    const std::string before = read_file(path);
    // The refusal comes before any write, so the file keeps its exact bytes.
    EXPECT_EQ(test::error_text([&] { save_repositories_to_manifest(manager); }).rfind("Repository 'reg' sets auth type \"command\"", 0), 0u);
    EXPECT_EQ(read_file(path), before);
}

TEST(RepositoryConfigWriter, ProjectSaveWaitsForNoWriterAndLeavesNoMarker) {
    const ScratchDir dir;
    const fs::path path = dir.write("p/skill-project.toml", "[dependencies]\n");
    RepositoryManager manager({git("market", 0)});
    manager.set_config_path(path);

    // Holds the project's lease while the save is tried. The save must fail at once: this thread
    // is the one that would release the lease, so waiting would hang the test.
    project_state::WriterLease other = project_state::WriterLease::acquire(dir.path() / "p", dir.path() / "p/skills", "apply project skill plan");
    EXPECT_EQ(test::error_text([&] { save_repositories_to_manifest(manager); }),
              "Invalid operation: Another Plumewise writer is changing managed state (" +
                  (dir.path() / "p/.plumewise/state.lock").string() + ")");
    EXPECT_EQ(read_file(path), "[dependencies]\n");
    // Gives the lease up so that the second save can take it; other must not be used afterwards.
    std::move(other).release();

    save_repositories_to_manifest(manager);
    EXPECT_EQ(manifest::load_project_manifest(path).tool->plumewise->repositories->size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "p/.plumewise/recovery-required"));
    // A fresh acquire succeeds only if the save gave its lease back.
    EXPECT_EQ(test::error_text([&] { project_state::WriterLease::acquire(dir.path() / "p", dir.path() / "p/skills", "x").release(); }),
              "(no error)");
}

TEST(RepositoryConfigWriter, NewManifestAndRemoval) {
    const ScratchDir dir;
    RepositoryManager manager({git("market", 0)});
    manager.set_config_path(dir.path() / "new/skill-project.toml");
    // Fills the client cache, so that the removal further down has an entry it could have dropped.
    manager.get_client("market");
    save_repositories_to_manifest(manager);
    const manifest::ProjectManifest saved = manifest::load_project_manifest(dir.path() / "new/skill-project.toml");
    EXPECT_EQ(saved.schema_version, "2");
    EXPECT_EQ(saved.tool->plumewise->repositories->size(), 1u);

    {
        // Holding the shared lock makes the cache busy. The removal runs on this same thread, so
        // if it waited for exclusive access it would never finish; it skips the cache and still
        // removes the definition.
        std::shared_lock reader(manager.client_cache()->mutex);
        remove_repository_entry(manager, "market");
    }
    EXPECT_EQ(manager.client_cache()->clients.count("market"), 1u) << "a busy cache is left alone";
    EXPECT_FALSE(manager.get_repository("market"));
    EXPECT_EQ(test::error_text([&] { remove_repository_entry(manager, "market"); }), "Repository 'market' not found");
}

}  // namespace
}  // namespace plumewise::core::repository
