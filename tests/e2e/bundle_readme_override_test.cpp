// The README's way to permit an override of a bundle member, followed as written: its bundle
// manifest built, added, updated and overridden in another project; and the two manifests
// `bundle build` refuses rather than pack something else than what they say.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/testing/source_tree.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

/// The first ```toml block of the README's section `heading`.
std::string readme_toml_block(const std::string& heading) {
    const std::string readme = testing::read_file(testing::source_file("README.md"));
    // The newlines on both sides make this match a whole line: "## Bundles" is not found inside
    // "### Bundles" or "## Bundles in depth".
    const std::size_t section = readme.find("\n" + heading + "\n");
    // A missing heading gives npos, and searching from npos gives npos again, so the failure
    // carries through to `end` and both checks below report it.
    const std::size_t start = readme.find("```toml\n", section);
    const std::size_t end = readme.find("\n```\n", start);
    // EXPECT is used because the ASSERT macros need a function that returns void, and this one
    // returns the block.
    EXPECT_NE(section, std::string::npos) << heading;
    EXPECT_NE(end, std::string::npos) << "no toml block under " << heading;
    // The 8 is the length of the opening fence line with its newline. With start at 100 and end at
    // 150 this takes 43 characters from 108, so the block keeps its last newline but not the
    // closing fence.
    return readme.substr(start + 8, end + 1 - start - 8);
}

// Only the first match is replaced, in place. A missing match fails the test but returns from this
// helper alone, so the caller carries on with the text unchanged.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in:\n" << text;
    text.replace(at, from.size(), to);
}

// Two projects share one scratch home: demo makes the bundle and app uses it. The maker gets its
// skill but no manifest here, because each test supplies the manifest it is about, and archives
// pass between the two by absolute path.
class BundleReadmeOverride : public ::testing::Test {
protected:
    BundleReadmeOverride() {
        write_text(maker() / ".claude/skills/greeter/SKILL.md", skill_md("greeter"));
        write_text(app() / "skill-project.toml", kProjectManifest);
        // Version 9.0.0 appears in no release, so finding it in the installed skill proves that
        // the override won.
        write_text(app() / "mine/SKILL.md", skill_md("greeter", "9.0.0"));
    }

    fs::path maker() const { return home_.home() / "demo"; }
    fs::path app() const { return home_.home() / "app"; }
    // The folder decides which project the command acts on, so each step of a test says whether it
    // runs as the maker or as the user.
    ProgramResult in(const fs::path& folder, const std::vector<std::string>& args) const {
        return run_plumewise(home_, args, folder);
    }
    /// `bundle build --output dist` in the maker's project, which must refuse with `err`.
    void expect_refused_build(const std::string& manifest, const std::string& err) const {
        // Each call overwrites the manifest, so refused builds can follow one another in a test.
        // They must not follow a successful build, which would leave a dist folder behind and fail
        // the last check.
        write_text(maker() / "skill-project.toml", manifest);
        const ProgramResult built = in(maker(), {"bundle", "build", "--output", "dist"});
        EXPECT_EQ(built.exit_code, 2) << built.out;
        // The whole of stderr is compared, so the advice in the message is held to its exact
        // wording.
        EXPECT_EQ(built.err, err);
        EXPECT_FALSE(fs::exists(maker() / "dist")) << "nothing is written";
    }

    testing::ScratchHome home_;
};

// The steps build on each other: the update needs the first release installed, and the override is
// declared over the updated member. An ASSERT stops the test where a later step would have nothing
// to work on.
TEST_F(BundleReadmeOverride, TheReadmeFormBuildsAddsUpdatesAndTakesAnOverride) {
    // Kept as a mutable copy, since the second release is made by editing the version in this same
    // text.
    std::string manifest = readme_toml_block("## Bundles");
    write_text(maker() / "skill-project.toml", manifest);
    const ProgramResult first = in(maker(), {"bundle", "build", "--output", "dist"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // The file name is built from the manifest's id and version, so the README block has to say
    // demo and 1.1.0 for this path to exist.
    const ProgramResult added = in(app(), {"bundle", "add", (maker() / "dist/demo-1.1.0.zip").string()});
    ASSERT_EQ(added.exit_code, 0) << added.err;

    // Bundle and skill versions are separate: the bundle goes from 1.1.0 to 1.2.0 while the
    // greeter inside it becomes 1.1.0. If the README shows another version, this replacement fails
    // and names the missing text.
    replace_once(manifest, "version = \"1.1.0\"", "version = \"1.2.0\"");
    write_text(maker() / "skill-project.toml", manifest);
    write_text(maker() / ".claude/skills/greeter/SKILL.md", skill_md("greeter", "1.1.0"));
    // The dist folder still holds the first archive, so this also covers building into an output
    // folder that already exists.
    ASSERT_EQ(in(maker(), {"bundle", "build", "--output", "dist"}).exit_code, 0);
    const ProgramResult updated =
        in(app(), {"bundle", "update", "demo", "--from", (maker() / "dist/demo-1.2.0.zip").string()});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(testing::read_file(app() / "skills/greeter/SKILL.md"), skill_md("greeter", "1.1.0"));

    const ProgramResult overridden = in(app(), {"bundle", "override", "greeter", "--from", "./mine"});
    EXPECT_EQ(overridden.exit_code, 0) << overridden.err;
    EXPECT_EQ(overridden.out, "Declared personal override for greeter\n");
    // The override replaces the text that the update installed a moment ago, so the file has now
    // held two different versions.
    EXPECT_EQ(testing::read_file(app() / "skills/greeter/SKILL.md"), skill_md("greeter", "9.0.0"));
}

TEST_F(BundleReadmeOverride, BuildRefusesWhatTheArchiveWouldNotSay) {
    // The fixture supplies only greeter; with pdf there are two dependencies, so a manifest can
    // give one of them a member table and leave the other out.
    write_text(maker() / ".claude/skills/pdf/SKILL.md", skill_md("pdf"));
    // The leading newline separates this tail from the last table of whichever manifest it is
    // added to.
    const std::string dependencies =
        "\n[dependencies]\ngreeter = { origin = { type = \"local\", path = \"skills/greeter\" } }\n"
        "pdf = { origin = { type = \"local\", path = \"skills/pdf\" } }\n\n"
        "[tool.plumewise]\nskills_directory = \".claude/skills\"\n";
    // An override permitted beside [metadata] would be built as a required member.
    expect_refused_build(
        "[metadata]\nid = \"demo\"\nversion = \"1.0.0\"\n\n[bundle.members.\"pdf\"]\noverridable = true\n" +
            dependencies,
        "Error: Validation error: [bundle.members] marks pdf overridable, but a skill-project.toml with [metadata] "
        "builds every dependency as a required member. To keep a member overridable, build from a bundle manifest: "
        "remove [metadata] and give [bundle] its format, id and version, with one [bundle.members.<id>] table per "
        "dependency\n");
    // A dependency with no member table would be refused by `bundle add`.
    expect_refused_build(
        "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"demo\"\nversion = \"1.0.0\"\n\n"
        "[bundle.members.greeter]\noverridable = true\n" +
            dependencies,
        "Error: Validation error: [dependencies] names pdf, which no [bundle.members] entry packs, so `bundle add` "
        "would refuse the archive. Add a [bundle.members.<id>] table for each, or remove it from [dependencies]\n");
    // A member's table written twice is named as it is written.
    expect_refused_build(
        "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"demo\"\nversion = \"1.0.0\"\n\n"
        "[bundle.members.\"pdf\"]\noverridable = true\n\n[bundle.members.\"pdf\"]\noverridable = false\n" +
            dependencies,
        "Error: Configuration error: Failed to load skill-project.toml: Parse error: TOML syntax error at line 9: TOML "
        "parse error at line 9, column 1: Error while parsing table header: cannot redefine existing table "
        "'bundle.members.\"pdf\"'\n");
}

}  // namespace
}  // namespace plumewise::e2e
