/*
 * Reads the bundle and override tables out of manifest text, writes them back, edits them inside
 * an existing file, and loads them together with the manifest and the lock. Text becomes two maps
 * keyed by skill id, and an edit takes both maps as the complete wanted state, so an entry left
 * out is deleted from the file. The reader's errors are TOML parse errors; editing and loading put
 * their own configuration prefix in front. Much of the checking is byte for byte, because the text
 * around the two tables belongs to the user.
 */
#include "plumewise/core/bundles/bundle_declarations.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::error_text;
using core::test::service_error_text;

TEST(BundleDeclarations, ReadsBothTablesInEitherFormAndSkipsTheRest) {
    // One bundle has its own table and the other is an inline value under a parent table that
    // comes later, which TOML allows. Ids with a slash need quotes, since a slash cannot stand in
    // a bare key. The extra note field and the metadata table must be passed over without an
    // error.
    const BundleDeclarations declarations = deserialize_bundle_declarations(
        "[metadata]\nid = \"app\"\n\n"
        "[bundles.\"acme/tools\"]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/acme/tools-1.0.0.zip\"\n"
        "note = \"skipped\"\n\n"
        "[bundles]\nkit = { version = \"2.0.0\", artifact = \"k.zip\" }\n\n"
        "[overrides]\n\"acme/lint\" = { origin = \"/home/me/lint\" }\n");

    EXPECT_EQ(declarations.bundles, (std::map<std::string, BundleDependency>{
                                        {"acme/tools", {"1.0.0", ".plumewise/bundles/acme/tools-1.0.0.zip"}},
                                        {"kit", {"2.0.0", "k.zip"}}}));
    EXPECT_EQ(declarations.overrides,
              (std::map<std::string, BundleOverrideDeclaration>{{"acme/lint", {"/home/me/lint"}}}));
    EXPECT_EQ(deserialize_bundle_declarations("[dependencies]\na = \"1\"\n"), BundleDeclarations{});
}

// A manifest as a save writes it is read by its own reader, which takes no bundles: it declares
// none; a bundle or a broken line after it hands the text to the TOML reader again.
TEST(BundleDeclarations, AManifestAsASaveWritesItDeclaresNoneAndAnyOtherIsReadWhole) {
    const std::string saved = "schema_version = \"2\"\n\n[dependencies.l.origin]\npath = \"skills/l\"\ntype = \"local\"\n\n"
                              "[tool.plumewise]\nskills_directory = \"skills\"\n";
    // Without this the test could pass for the wrong reason: if the text no longer matched the
    // saved layout, the check below would go through the TOML reader and still find no bundles.
    ASSERT_TRUE(manifest::in_saved_layout(saved));
    EXPECT_EQ(deserialize_bundle_declarations(saved), BundleDeclarations{});

    const std::string with_bundle = saved + "\n[bundles.kit]\nversion = \"2.0.0\"\nartifact = \"k.zip\"\n";
    EXPECT_FALSE(manifest::in_saved_layout(with_bundle));
    EXPECT_EQ(deserialize_bundle_declarations(with_bundle).bundles,
              (std::map<std::string, BundleDependency>{{"kit", {"2.0.0", "k.zip"}}}));
    // The part before the broken line is a good saved manifest, so this shows that the rest is
    // still read and its error reported, not dropped.
    const std::string broken = error_text([&] { deserialize_bundle_declarations(saved + "\n[bundles\n"); });
    EXPECT_TRUE(broken.starts_with("TOML parse error at line ")) << broken;
}

TEST(BundleDeclarations, ReadErrorsNameTheKeyOrTheField) {
    // The first two rows fail on the key: one id has a space, the other has two slashes where one
    // is the limit. The others have a good key and fail on a field that is missing or has the
    // wrong type.
    const struct {
        const char* text;
        const char* expected;  ///< the end of the reader's error
    } cases[] = {
        {"[bundles.\"Team Tools\"]\nversion = \"1\"\nartifact = \"a\"\n",
         "'Team Tools' is not a valid skill id: Validation error: Skill ID must be 'name' or 'scope/name' using only "
         "alphanumeric, dash, or underscore characters"},
        {"[overrides.\"a/b/c\"]\norigin = \"x\"\n", "'a/b/c' is not a valid skill id: Validation error: "},
        {"[bundles.kit]\nversion = \"1\"\n", "missing field `artifact`"},
        {"[overrides.pdf]\n", "missing field `origin`"},
        {"[bundles.kit]\nversion = 1\nartifact = \"a\"\n", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        const std::string text = error_text([&] { deserialize_bundle_declarations(c.text); });
        // The position differs from row to row, so only the text before it and the part after it
        // are checked.
        EXPECT_TRUE(text.starts_with("TOML parse error at line ")) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST(BundleDeclarations, SerializesSectionsInKeyOrderThatReadBackEqual) {
    // The bundles are given with kit first, but the output starts with acme/tools, as the map
    // sorts its keys. Sections are parted by one blank line, and none follows the last.
    const BundleDeclarations declarations{
        .bundles = {{"kit", {"1.0.0", ".plumewise/bundles/kit-1.0.0.zip"}}, {"acme/tools", {"2.0.0", "t.zip"}}},
        .overrides = {{"acme/lint", {"local"}}}};
    const std::string text = serialize_bundle_declarations(declarations);
    EXPECT_EQ(text,
              "[bundles.\"acme/tools\"]\nversion = \"2.0.0\"\nartifact = \"t.zip\"\n\n"
              "[bundles.kit]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/kit-1.0.0.zip\"\n\n"
              "[overrides.\"acme/lint\"]\norigin = \"local\"\n");
    EXPECT_EQ(deserialize_bundle_declarations(text), declarations);
}

// Holds comments, literal quotes and a nested inline table, details that would easily change if
// the edit reprinted the whole document. The blank line at its end matters for the spacing checks
// below.
constexpr const char* kKeptText =
    "# The team's project.\n"
    "[metadata]\n"
    "id = 'app'  # literal quotes stay\n"
    "\n"
    "[dependencies]\n"
    "\"acme/pdf\" = { origin = { type = \"local\", path = \"vendor/pdf\" } }\n"
    "\n";
constexpr const char* kToolText =
    "\n"
    "# Where skills go.\n"
    "[tool.plumewise]\n"
    "skills_directory = \"skills\"\n";

TEST(BundleDeclarations, AnEditRewritesOnlyTheTwoTables) {
    const testing::ScratchDir scratch;
    const fs::path manifest = scratch.write(
        "skill-project.toml", std::string(kKeptText) +
                                  "[bundles.old]\nversion = \"0.1.0\"\nartifact = \"o.zip\"\n\n"
                                  "[overrides.\"acme/pdf\"]\norigin = \"mine\"\n" +
                                  kToolText);

    // The new maps leave out both the old bundle and the override, so both go, and kit takes their
    // place between the kept text and the tool settings. The quoted "acme/pdf" key under the
    // dependencies must survive although the override of the same name is removed.
    edit_bundle_declarations(manifest, {{"kit", {"1.0.0", ".plumewise/bundles/kit-1.0.0.zip"}}}, {});

    const std::string edited = testing::read_file(manifest);
    EXPECT_EQ(edited, std::string(kKeptText) +
                          "[bundles.kit]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/kit-1.0.0.zip\"\n" +
                          kToolText);
    EXPECT_EQ(deserialize_bundle_declarations(edited).bundles.size(), 1u);

    // Emptying both maps removes both tables and nothing else.
    edit_bundle_declarations(manifest, {}, {});
    // The kept text ends with a blank line and the tool text starts with one. With the tables
    // between them gone the two would meet, so one is dropped, which is why the expected text
    // skips the first character.
    EXPECT_EQ(testing::read_file(manifest), std::string(kKeptText) + std::string(kToolText).substr(1));

    // Tables that were absent are added.
    edit_bundle_declarations(manifest, {}, {{"acme/pdf", {"vendor/mine"}}});
    EXPECT_EQ(deserialize_bundle_declarations(testing::read_file(manifest)).overrides.at("acme/pdf").origin,
              "vendor/mine");
}

// Editing with what a file declares gives its bytes back, and an override declared and then
// dropped leaves no trace either, however many bundle sections stand before other tables.
TEST(BundleDeclarations, AnEditThatChangesNothingKeepsEveryByte) {
    const std::string kit = "[bundles.kit]\nversion = \"1.0.0\"\nartifact = \"k.zip\"\n";
    const std::string team = "[bundles.team-b]\nversion = \"1.1.0\"\nartifact = \"t.zip\"\n";
    const std::string head = "# The team's project.\n[metadata]\nid = 'app'\n\n";
    const std::string dependencies = "[dependencies]\npdf = \"1\"  # pinned\n";
    // The layouts differ in what follows the bundle sections: another table, an override and then
    // a comment, or the end of the file. These are the places where a blank line could be gained
    // or lost.
    const std::pair<const char*, std::string> cases[] = {
        {"one bundle", head + kit + "\n" + dependencies},
        {"two bundles and dependencies", head + kit + "\n" + team + "\n" + dependencies},
        {"two bundles, an override and tool settings",
         std::string(kKeptText) + kit + "\n" + team + "\n[overrides.pdf]\norigin = \"mine\"\n" + kToolText},
        {"two bundles at the end", head + dependencies + "\n" + kit + "\n" + team},
    };
    const testing::ScratchDir scratch;
    for (const auto& [name, text] : cases) {
        const fs::path manifest = scratch.write("skill-project.toml", text);
        const BundleDeclarations declared = deserialize_bundle_declarations(text);
        // Each round writes the declared state, adds an override and takes it away again.
        // Repeating it three times lets a spacing error that is small in one edit pile up.
        for (int round = 0; round < 3; ++round) {
            edit_bundle_declarations(manifest, declared.bundles, declared.overrides);
            // A copy, so that the declared maps stay as read and the last edit of the round can
            // return to them. In the case that already has an override, the table must remain and
            // lose just the added entry.
            auto overridden = declared.overrides;
            overridden.emplace("style-guide", BundleOverrideDeclaration{"/home/me/style"});
            edit_bundle_declarations(manifest, declared.bundles, overridden);
            edit_bundle_declarations(manifest, declared.bundles, declared.overrides);
        }
        EXPECT_EQ(testing::read_file(manifest), text) << name;
    }
}

TEST(BundleDeclarations, AFailedEditLeavesTheFileAsItWas) {
    const testing::ScratchDir scratch;
    const fs::path manifest = scratch.write("skill-project.toml", "[dependencies\n");
    // Both maps are empty, so there is nothing to write, yet the file is still parsed and its
    // error reported.
    EXPECT_TRUE(service_error_text([&] { edit_bundle_declarations(manifest, {}, {}); })
                    .starts_with("Configuration error: Failed to edit skill-project.toml bundle declarations: "));
    EXPECT_EQ(testing::read_file(manifest), "[dependencies\n");

    const fs::path valid = scratch.write("valid.toml", "[metadata]\n");
    EXPECT_TRUE(
        service_error_text([&] { edit_bundle_declarations(valid, {{"kit", {"1.0.0", "\xff"}}}, {}); })
            .starts_with("Configuration error: Failed to serialize bundle declarations: "));
    EXPECT_TRUE(service_error_text([&] { edit_bundle_declarations(valid, {}, {{"pdf", {"\xff"}}}); })
                    .starts_with("Configuration error: Failed to serialize overrides: "));
    EXPECT_EQ(testing::read_file(valid), "[metadata]\n");

    // A manifest that does not exist is an error, not an empty document to be filled in.
    EXPECT_TRUE(service_error_text([&] { edit_bundle_declarations(scratch.path() / "none.toml", {}, {}); })
                    .starts_with("IO error: "));
}

TEST(ProjectBundleState, LoadsManifestDeclarationsAndLock) {
    const testing::ScratchDir scratch;
    scratch.write("skill-project.toml", "[dependencies]\npdf = \"1.0\"\n");
    const ProjectBundleState state = load_project_bundle_state(scratch.path());
    EXPECT_TRUE(state.manifest.dependencies->entries.contains("pdf"));
    EXPECT_EQ(state.declarations, BundleDeclarations{});
    // No lock file was written in this folder, so a missing lock loads as a newly created one.
    EXPECT_EQ(state.lock, lock::ProjectLock::create());

    // The first text is not TOML at all and fails in the manifest loader. The second is well
    // formed but has an invalid bundle id, so it gets past the manifest and fails in the
    // declarations, and the prefix shows which step refused it.
    const struct {
        const char* manifest;
        const char* start;
    } failures[] = {
        {"[dependencies\n", "Configuration error: Failed to load skill-project.toml: "},
        {"[bundles.\"Team Tools\"]\nversion = \"1\"\nartifact = \"a\"\n",
         "Configuration error: Failed to load bundle declarations: "},
    };
    for (const auto& failure : failures) {
        scratch.write("skill-project.toml", failure.manifest);
        const std::string text = service_error_text([&] { load_project_bundle_state(scratch.path()); });
        EXPECT_TRUE(text.starts_with(failure.start)) << text;
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
