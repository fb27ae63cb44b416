/*
 * Checks how a manifest that names other manifests is walked, and how repositories declared along
 * the way are merged. `Workspace` writes the manifests to a scratch folder, loads the root one and
 * passes it with a visitor to the composition code, which calls the visitor once for each
 * manifest. The tests observe the walk through visitors that record folders, throw, or feed a
 * `ManifestRepositoryMerge`. Manifests have to be written before their paths are requested,
 * because those paths are resolved on disk.
 */
#include "plumewise/core/manifest/manifest_composition.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

/// A project in a scratch folder whose manifests name each other.
class Workspace {
public:
    /// Writes `folder`/skill-project.toml composing `entries` (name to path) plus `extra` text.
    void manifest(const std::string& folder, const std::map<std::string, std::string>& entries,
                  const std::string& extra = "") const {
        // `extra` is appended last, so keys without a table header fall into whichever table is
        // open: `[tool.plumewise]` without entries, `[tool.plumewise.manifests]` with them. The
        // repository texts bring their own header and work in both cases.
        std::string text = "[dependencies]\n\n[tool.plumewise]\nskills_directory = \"skills\"\n";
        if (!entries.empty()) {
            text += "[tool.plumewise.manifests]\n";
            for (const auto& [name, path] : entries) text += name + " = \"" + path + "\"\n";
        }
        dir_.write(fs::path(folder) / "skill-project.toml", text + extra);
    }

    // Resolves symlinks so that results compare equal to the folders handed to visitors. It throws
    // if the folder has not been created yet.
    fs::path folder(const std::string& name) const { return fs::canonical(dir_.path() / name); }
    fs::path manifest_path(const std::string& name) const { return folder(name) / "skill-project.toml"; }

    /// The folders visited from the root in `root`, in visit order.
    std::vector<fs::path> visit_order(const std::string& root) const {
        std::vector<fs::path> folders;
        compose(root, [&](const ProjectManifest&, const fs::path& folder) { folders.push_back(folder); });
        return folders;
    }

    // The root is loaded here and passed in with its folder, against which its relative entries
    // are resolved. The other manifests are loaded during the walk.
    void compose(const std::string& root, const ManifestVisitor& visit) const {
        load_composed_manifests(load_project_manifest(manifest_path(root)), folder(root), visit);
    }

    /// The run's failure text, or "no error".
    std::string failure(const std::string& root) const {
        try {
            compose(root, [](const ProjectManifest&, const fs::path&) {});
        } catch (const ServiceError& error) {
            // Composition failures are expected to be configuration errors. A different kind fails
            // the test but still returns its text, while other exception types pass through.
            EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
            return error.detail();
        }
        return "no error";
    }

private:
    plumewise::testing::ScratchDir dir_;
};

TEST(ManifestComposition, VisitsDepthFirstAndLoadsADiamondOnce) {
    Workspace space;
    // The map sorts its keys, so "b" precedes "c" despite the order written here. One entry names
    // a manifest file and the other a folder, and both forms must work.
    space.manifest("a", {{"c", "../c/skill-project.toml"}, {"b", "../b"}});
    space.manifest("b", {{"d", "../d"}});
    space.manifest("c", {{"d", "../d/skill-project.toml"}});
    space.manifest("d", {});
    // The walk goes a, b, then b's entry d, then c. When c names d again, this time by file, the
    // second visit is skipped.
    EXPECT_EQ(space.visit_order("a"),
              (std::vector<fs::path>{space.folder("a"), space.folder("b"), space.folder("d"), space.folder("c")}));
}

TEST(ManifestComposition, RefusesACycleNamingItsManifests) {
    Workspace space;
    space.manifest("a", {{"b", "../b"}});
    space.manifest("b", {{"a", "../a"}});
    const std::string a = space.manifest_path("a").string();
    const std::string b = space.manifest_path("b").string();
    // The chain begins and ends with the same manifest, so the message shows where the loop
    // closes.
    EXPECT_EQ(space.failure("a"), "Manifest composition cycle: " + a + " -> " + b + " -> " + a);

    // The path "." leads back to the manifest's own folder, giving the shortest possible cycle.
    space.manifest("self", {{"me", "."}});
    const std::string self = space.manifest_path("self").string();
    EXPECT_EQ(space.failure("self"), "Manifest composition cycle: " + self + " -> " + self);
}

TEST(ManifestComposition, ReportsEntriesThatDoNotLoad) {
    Workspace space;
    space.manifest("a", {{"gone", "../missing"}});
    space.manifest("b", {{"bad", "../broken"}});
    space.manifest("c", {{"empty", "../empty"}});
    // A text value where a number belongs makes this manifest fail during parsing, although its
    // TOML syntax is valid.
    space.manifest("broken", {}, "install_depth = \"deep\"\n");
    // The folder exists but holds no manifest, which separates this case from the entry whose path
    // is missing altogether.
    fs::create_directories(space.folder("a") / "../empty");
    // A missing path is reported with the joined, unnormalised location, `..` included. The
    // missing file in an existing folder, checked last, is reported without a path.
    EXPECT_EQ(space.failure("a"), "Failed to load composed Manifest 'gone' at " +
                                      (space.folder("a") / "../missing").string() + ": No such file or directory");
    EXPECT_TRUE(space.failure("b").starts_with(
        "Failed to load composed Manifest 'bad': Parse error: TOML syntax error at line "))
        << space.failure("b");
    EXPECT_EQ(space.failure("c"), "Failed to load composed Manifest 'empty': No such file or directory");
}

TEST(ManifestComposition, StopsAtTheVisitorsFirstError) {
    Workspace space;
    space.manifest("a", {{"b", "../b"}, {"c", "../c"}});
    space.manifest("b", {});
    space.manifest("c", {});
    std::vector<fs::path> visited;
    EXPECT_THROW(space.compose("a",
                               [&](const ProjectManifest&, const fs::path& folder) {
                                   // The folder is recorded before the throw, so b is in the list
                                   // although its visit failed. The absence of c shows that the
                                   // walk ended there.
                                   visited.push_back(folder);
                                   if (folder == space.folder("b")) throw discovery_failure("stop");
                               }),
                 ServiceError);
    EXPECT_EQ(visited, (std::vector<fs::path>{space.folder("a"), space.folder("b")}));
}

// `keys` must end with a newline, since callers join several repositories into one text.
std::string repository(const std::string& name, const std::string& keys) {
    return "[[tool.plumewise.repositories]]\nname = \"" + name + "\"\n" + keys;
}

// Priority is the one varying value, so two registries differ exactly when their priorities do.
std::string registry(int priority) {
    return "type = \"http-registry\"\nindex_url = \"https://r.example/index\"\npriority = " + std::to_string(priority) +
           "\n";
}

const std::string kRegistry = registry(1);

// The merge collects through its visitor, so the result is complete only after the walk. A
// conflict surfaces as an exception from `compose`.
std::vector<RepositoryDefinition> merged_repositories(const Workspace& space, const std::string& root) {
    ManifestRepositoryMerge merge(space.folder(root));
    space.compose(root, merge.visitor());
    return merge.repositories();
}

TEST(ManifestComposition, MergesRepositoriesByName) {
    Workspace space;
    space.manifest("a", {{"b", "../b"}, {"c", "../c"}}, repository("shared", kRegistry));
    space.manifest("b", {}, repository("shared", kRegistry) + repository("only-b", kRegistry));
    space.manifest("c", {}, repository("shared", registry(3)));
    // Composing without the merge succeeds, which proves that the conflict below comes from the
    // merge and not from loading.
    EXPECT_EQ(space.failure("a"), "no error");

    ManifestRepositoryMerge merge(space.folder("a"));
    try {
        space.compose("a", merge.visitor());
        ADD_FAILURE() << "merged a conflicting repository";
    } catch (const ServiceError& error) {
        // The message names a, which defined "shared" first, and c, which disagrees with priority
        // 3 against 1. The identical definition in b is accepted silently.
        EXPECT_EQ(error.detail(), "Repository 'shared' is defined differently by " +
                                                 space.folder("a").string() + " and " + space.folder("c").string() +
                                                 "; give one of them another name");
    }

    space.manifest("c", {}, repository("shared", kRegistry));
    std::vector<std::string> names;
    for (const RepositoryDefinition& entry : merged_repositories(space, "a")) names.push_back(entry.name);
    // With c rewritten to agree, three equal definitions collapse into one, kept at the position
    // where it was first seen.
    EXPECT_EQ(names, (std::vector<std::string>{"shared", "only-b"}));
}

TEST(ManifestComposition, ResolvesLocalRepositoriesOfComposedManifestsOnly) {
    Workspace space;
    const std::string local = "type = \"local\"\npriority = 1\npath = \"./repo\"\n";
    // Both manifests use the same "./repo" text, so a difference in the results comes from where
    // each manifest sits.
    space.manifest("a", {{"b", "../b"}}, repository("own", local));
    space.manifest("b", {}, repository("theirs", local));
    fs::create_directories(space.folder("b") / "repo");

    const auto repositories = merged_repositories(space, "a");
    // Stops the test before the indexing below if an entry is missing.
    ASSERT_EQ(repositories.size(), 2U);
    EXPECT_EQ(std::get<LocalConnection>(repositories[0].connection).path, "./repo");
    // A composed manifest's relative path would point to the wrong place when read from the root,
    // so it becomes absolute under b. The root's own path stays as written.
    EXPECT_EQ(std::get<LocalConnection>(repositories[1].connection).path, (space.folder("b") / "repo").string());
}

}  // namespace
}  // namespace plumewise::core::manifest
