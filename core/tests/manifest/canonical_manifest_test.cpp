/*
 * Checks that two readers of the project manifest agree: read_canonical_manifest, which takes the
 * form a save writes and returns nothing for text it doesn't take, and read_manifest_through_toml.
 * One test saves a range of manifests and requires both readers and parse_project_manifest to give
 * back the original. The other makes edits to a saved text and requires parse_project_manifest to
 * end with the same document or the same error as the TOML reader.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest/manifest_readers.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/text_edit.hpp"

namespace plumewise::core::manifest {
namespace {

using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;
using plumewise::testing::replaced;

// What reading `text` gives: the manifest's text as a new document, or the error text.
template <class Read>
std::string outcome(Read read, std::string_view text) {
    // Turning both results into text lets a success and a failure be compared with one EXPECT_EQ.
    // Only ServiceError is caught; another exception type escapes and fails the test.
    try {
        return serialize_manifest_document(read(text));
    } catch (const ServiceError& error) {
        return std::string("error: ") + error.what();
    }
}

// Goes through the normal entry point, which may use either reader; toml_outcome below always
// takes the TOML route and serves as the reference.
std::string load_outcome(std::string_view text) { return outcome(parse_project_manifest, text); }
std::string toml_outcome(std::string_view text) { return outcome(read_manifest_through_toml, text); }

// Leaving groups out gives nullopt, which means no groups key at all rather than an empty list.
DependencySpec inline_spec(model::Origin origin, std::optional<std::vector<std::string>> groups = std::nullopt) {
    return {DependencySpec::Inline{std::move(origin), std::move(groups)}};
}

// Builds the manifest in memory, without either reader, so it can serve as an independent expected
// value.
ProjectManifest manifest_of(std::vector<std::pair<std::string, DependencySpec>> entries) {
    ProjectManifest manifest;
    manifest.schema_version = "2";
    // The section is created even for an empty list, so manifest_of({}) has a dependencies
    // section, unlike a manifest that was never given one.
    DependenciesSection& section = manifest.dependencies.emplace();
    for (auto& [id, spec] : entries) section.entries.emplace(std::move(id), std::move(spec));
    return manifest;
}

// Manifests whose saved text the reader takes, each touching forms the others leave out.
std::vector<std::pair<std::string, ProjectManifest>> saved_manifests() {
    std::vector<std::pair<std::string, ProjectManifest>> manifests;
    ProjectManifest empty;
    empty.schema_version = "2";
    manifests.emplace_back("no sections", empty);
    // Differs from the entry before it only in having an empty dependencies section; the
    // comparison has to keep the two apart.
    manifests.emplace_back("no dependencies", manifest_of({}));

    // Forty hex digits, the length of a full SHA-1 commit id. The other test uses "abc" as a
    // commit that is too short.
    const std::string commit(40, 'c');
    manifests.emplace_back(
        "git origins",
        manifest_of({{"git-default", inline_spec(model::GitOrigin{"git@h:r.git"})},
                     {"git-branch", inline_spec(model::GitOrigin{"https://h/r.git", model::GitRef::branch("feature/x")})},
                     {"git-tag", inline_spec(model::GitOrigin{"https://h/r.git", model::GitRef::tag("v1"), "sub/dir"})},
                     {"git-commit", inline_spec(model::GitOrigin{"https://h/r.git", model::GitRef::commit(commit)})}}));
    // The groups "b", "a" are deliberately out of order: a save sorts keys, but the order within a
    // list has to survive. The plain entries have a version string and no origin.
    manifests.emplace_back(
        "other origins and groups",
        manifest_of({{"local", inline_spec(model::LocalOrigin{"../skills/a"}, std::vector<std::string>{"docs"})},
                     {"local-editable", inline_spec(model::LocalOrigin{"/abs/b", true}, std::vector<std::string>{"b", "a"})},
                     {"zip", inline_spec(model::ZipUrlOrigin{"https://h/a.zip?x=1&y=2"})},
                     {"repo", inline_spec(model::RepositoryOrigin{"team", "other-name"})},
                     {"repo-versioned", inline_spec(model::RepositoryOrigin{"team", "s", model::parse_version_requirement(">=1.2, <2")})},
                     {"plain", {"1.0.0"}},
                     {"plain-caret", {"^2"}}}));

    ProjectManifest settings = manifest_of({{"a", inline_spec(model::LocalOrigin{"a"})}});
    // Both nested optionals have to be filled before the lines below can reach through them.
    settings.tool.emplace().plumewise.emplace();
    settings.tool->plumewise->skills_directory = ".skills";
    // The largest value 32 bits can hold. The next one, 4294967296, is among the edited texts in
    // the other test.
    settings.tool->plumewise->install_depth = 4294967295U;
    settings.tool->plumewise->skip_transitive = true;
    settings.tool->plumewise->auto_reindex = false;
    manifests.emplace_back("settings", settings);

    // Mixes characters that need escaping in a TOML string (quote, backslash, control characters,
    // DEL) with UTF-8 sequences of two, three and four bytes. The space after \x7f is needed: a
    // hex escape takes in every hex digit that follows, so the "e" would become part of it.
    const std::string odd = "q\"b\\s\bt\tn\nf\fr\rc\x01\x1f\x7f e\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80";
    // The string goes into each kind of free text: URL, branch, subdirectory, group, path and,
    // below, the skills directory. A field that is escaped or read differently from the others
    // would show up.
    ProjectManifest escapes = manifest_of({{"odd", inline_spec(model::GitOrigin{"https://h/" + odd, model::GitRef::branch(odd), odd},
                                                               std::vector<std::string>{odd})},
                                           {"odd-path", inline_spec(model::LocalOrigin{"/t/" + odd})}});
    escapes.tool.emplace().plumewise.emplace().skills_directory = odd;
    manifests.emplace_back("escapes", escapes);
    return manifests;
}

// Round trip: what is saved has to come back equal to the manifest in memory, through each way of
// reading it.
TEST(CanonicalManifest, ReadsWhatASaveWritesAsTheTomlReaderDoes) {
    ScratchDir dir;
    for (const auto& [name, manifest] : saved_manifests()) {
        const auto path = dir.path() / (name + ".toml");
        manifest.save(path);
        const std::string saved = read_file(path);
        // A new document keeps the fields' order; a save sorts the keys.
        for (const std::string& text : {saved, serialize_manifest_document(manifest), saved + "\n\n"}) {
            const std::optional<ProjectManifest> canonical = read_canonical_manifest(text);
            // Has to be an ASSERT, since the next lines dereference the optional. It also proves
            // that the canonical reader took the text itself instead of leaving it to the other
            // one.
            ASSERT_TRUE(canonical) << name << ":\n" << text;
            EXPECT_EQ(*canonical, manifest) << name;
            // Compared with the TOML reader as well as with the original, so a difference between
            // the readers is told apart from a fault in saving.
            EXPECT_EQ(*canonical, read_manifest_through_toml(text)) << name;
            EXPECT_EQ(parse_project_manifest(text), manifest) << name;
        }
    }
}

// A saved manifest with a dependency of each shape and the usual settings.
const std::string kSavedText = "schema_version = \"2\"\n\n"
                               "[dependencies]\nplain = \"1.0\"\n\n"
                               "[dependencies.g]\ngroups = [\"docs\"]\n\n"
                               "[dependencies.g.origin]\ntype = \"git\"\nurl = \"https://h/r.git\"\n\n"
                               "[dependencies.g.origin.ref]\nbranch = \"main\"\n\n"
                               "[dependencies.l.origin]\npath = \"skills/l\"\ntype = \"local\"\n\n"
                               "[tool.plumewise]\nauto_reindex = true\ninstall_depth = 5\n"
                               "skills_directory = \"skills\"\nskip_transitive = false\n";

// Changes one spot in kSavedText and leaves the rest in saved form, so a case tests just its own
// deviation.
std::string edited(std::string_view from, std::string_view to) { return replaced(kSavedText, from, to); }

TEST(CanonicalManifest, HandsEveryOtherTextToTheTomlReaderWithTheSameOutcome) {
    // The unedited text has to be canonical; otherwise the cases would deviate by more than their
    // own edit.
    ASSERT_TRUE(read_canonical_manifest(kSavedText));
    // Points at a directory inside a repository, a form that older schemas rewrite. It is used
    // with schema 2, schema 1 and no schema line.
    const std::string tree_url = edited("url = \"https://h/r.git\"", "url = \"https://github.com/o/r/tree/main/skills/x\"");
    const std::string schema_line = "schema_version = \"2\"\n\n";
    const std::string tree_url_schema_1 = replaced(tree_url, schema_line, "schema_version = \"1\"\n\n");
    const std::string tree_url_unversioned = replaced(tree_url, schema_line, "");
    // Covers hand-written forms, repeated or unknown keys, values out of range and sections in
    // another order. Whether a text is valid isn't stated, because the TOML reader decides that.
    const std::pair<std::string, std::string> cases[] = {
        {"comment", edited("[dependencies]\n", "# by hand\n[dependencies]\n")},
        {"quoted id", edited("[dependencies.l.origin]", "[dependencies.\"l\".origin]")},
        {"id spelt twice", edited("plain = \"1.0\"\n", "plain = \"1.0\"\nl = \"2.0\"\n")},
        {"dependencies header twice", edited("[dependencies.g]\n", "[dependencies]\n\n[dependencies.g]\n")},
        {"dependencies header last", edited("[dependencies]\nplain = \"1.0\"\n\n", "") + "\n[dependencies]\nx = \"1\"\n"},
        {"groups without an origin", edited("[dependencies.g.origin]\ntype = \"git\"\nurl = \"https://h/r.git\"\n\n"
                                            "[dependencies.g.origin.ref]\nbranch = \"main\"\n\n", "")},
        {"inline origin", edited("[dependencies.l.origin]\npath = \"skills/l\"\ntype = \"local\"\n",
                                 "[dependencies.l]\norigin = { path = \"skills/l\", type = \"local\" }\n")},
        {"unknown origin key", edited("path = \"skills/l\"\n", "path = \"skills/l\"\nmirror = \"m\"\n")},
        {"origin key twice", edited("path = \"skills/l\"\n", "path = \"skills/l\"\npath = \"other\"\n")},
        {"editable git", edited("url = \"https://h/r.git\"\n", "url = \"https://h/r.git\"\neditable = true\n")},
        {"unknown origin type", edited("type = \"local\"", "type = \"svn\"")},
        {"origin without a type", edited("type = \"local\"\n", "")},
        {"ref of two kinds", edited("branch = \"main\"\n", "branch = \"main\"\ntag = \"v1\"\n")},
        {"short commit", edited("branch = \"main\"", "commit = \"abc\"")},
        {"ref as a string", edited("url = \"https://h/r.git\"\n\n[dependencies.g.origin.ref]\nbranch = \"main\"\n",
                                   "url = \"https://h/r.git\"\nref = \"main\"\n")},
        {"ref under a local origin", edited("type = \"local\"\n", "type = \"local\"\n\n[dependencies.l.origin.ref]\nbranch = \"b\"\n")},
        {"unknown setting", edited("install_depth = 5\n", "install_depth = 5\ncolour = \"blue\"\n")},
        {"setting twice", edited("install_depth = 5\n", "install_depth = 5\ninstall_depth = 6\n")},
        {"negative depth", edited("install_depth = 5", "install_depth = -1")},
        {"depth beyond 32 bits", edited("install_depth = 5", "install_depth = 4294967296")},
        {"embedding settings", kSavedText + "\n[tool.plumewise.embedding]\nopenai_base_url = \"u\"\nembedding_model = \"m\"\n"},
        {"managed settings", kSavedText + "\n[managed]\nx = 1\n"},
        {"tool without settings", edited("[tool.plumewise]", "[tool]")},
        {"metadata", kSavedText + "\n[metadata]\nid = \"x\"\n"},
        {"dependencies after the settings", kSavedText + "\n[dependencies.z.origin]\npath = \"z\"\ntype = \"local\"\n"},
        {"unknown schema", edited("schema_version = \"2\"", "schema_version = \"3\"")},
        {"numeric schema", edited("schema_version = \"2\"", "schema_version = 2")},
        {"tree URL, schema 2", tree_url},
        {"tree URL, schema 1", tree_url_schema_1},
        {"tree URL, no schema", tree_url_unversioned},
    };
    for (const auto& [name, text] : cases) {
        // Catches a canonical reader that is too lenient. TOML forbids giving a key twice, for
        // instance, so quietly keeping one of two path lines would give a document where the
        // reference gives an error.
        EXPECT_EQ(load_outcome(text), toml_outcome(text)) << name << ":\n" << text;
    }
    // The schema's own steps run whichever reader took the text: older ones rewrite the URL.
    for (const std::string& text : {tree_url_schema_1, tree_url_unversioned}) {
        // Makes sure the rewrite checked below happens to text the canonical reader took, not only
        // on the TOML route.
        ASSERT_TRUE(read_canonical_manifest(text)) << text;
        const ProjectManifest manifest = parse_project_manifest(text);
        const auto& spec = std::get<DependencySpec::Inline>(manifest.dependencies->entries.at("g").value);
        // The URL ".../o/r/tree/main/skills/x" is split into the repository "o/r.git", the branch
        // "main" and the subdirectory "skills/x".
        EXPECT_EQ(spec.origin, (model::GitOrigin{"https://github.com/o/r.git", model::GitRef::branch("main"), "skills/x"}));
        // The text said "1" or nothing, so the version is raised along with the rewrite.
        EXPECT_EQ(manifest.schema_version, "2");
    }
}

}  // namespace
}  // namespace plumewise::core::manifest
