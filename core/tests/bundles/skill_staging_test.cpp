/*
 * Copies skill folders into a project by way of a staging folder and checks what is on disk during
 * and after each step. A copy is first built beside its destination and then moved in, so a
 * failure leaves the old skill as it was. Single copies, removal of a destination, plain tree
 * copies and groups of copies are tested in turn. A fake file kind probe lets the tests look at
 * the folder in mid-copy and report a junction where the disk has an ordinary folder. Links in a
 * source are refused with the same message on each of these copy routes.
 */
#include "plumewise/core/bundles/skill_staging.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

/// The system's answers, except for paths it is told to call junctions; it can also look around
/// when asked, to see what stands beside a destination in the middle of a staged copy.
class FakeProbe final : public project_state::FileKindProbe {
public:
    // The callback runs before the answer is given, for the junction path too. Paths are compared
    // as written, so junction must be spelled just as the code under test will ask for it. Left
    // empty, it matches none of the paths these tests probe.
    project_state::EntryKind kind_of(const fs::path& path) const override {
        if (on_probe) on_probe(path);
        if (path == junction) return project_state::EntryKind::NameSurrogate;
        return project_state::system_file_kind_probe().kind_of(path);
    }

    fs::path junction;
    std::function<void(const fs::path&)> on_probe;
};

// Sorted, since directory order is unspecified. A folder that does not exist makes the iterator
// throw, so a call also proves that the folder is there.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SkillStaging, AScopedSkillIsStagedBesideItsDestinationAndMovedIn) {
    const testing::ScratchDir scratch;
    const fs::path skills = scratch.path() / "skills";
    scratch.write("source/SKILL.md", "# new lint\n");
    scratch.write("source/scripts/run.sh", "echo\n");
    scratch.write("skills/acme/lint/SKILL.md", "# old lint\n");
    scratch.write("skills/acme/lint/stale.txt", "gone afterwards\n");

    FakeProbe probe;
    std::vector<std::string> beside_destination;
    // Each probe overwrites the list, so after the call it holds what stood in the scope folder at
    // the last probe. That must be a moment when the staging folder and the old "lint" existed
    // side by side.
    probe.on_probe = [&](const fs::path&) { beside_destination = names_in(skills / "acme"); };
    stage_skill_copy({skills / "acme", skills / "acme/lint"}, scratch.path() / "source", probe);

    ASSERT_EQ(beside_destination.size(), 2u);
    EXPECT_EQ(beside_destination[0].rfind(kBundleStagePrefix, 0), 0u) << beside_destination[0];
    EXPECT_EQ(beside_destination[1], "lint");
    EXPECT_EQ(names_in(skills / "acme"), std::vector<std::string>{"lint"});
    // stale.txt from the old skill is gone: the destination is replaced as a whole, not merged
    // with the source.
    EXPECT_EQ(names_in(skills / "acme/lint"), (std::vector<std::string>{"SKILL.md", "scripts"}));
    EXPECT_EQ(testing::read_file(skills / "acme/lint/scripts/run.sh"), "echo\n");

    // A new scope folder is made; a failed copy leaves the destination and no staging folder.
    stage_skill_copy({skills / "team", skills / "team/pdf"}, scratch.path() / "source");
    EXPECT_EQ(testing::read_file(skills / "team/pdf/SKILL.md"), "# new lint\n");
    // Added only after two copies from this source have succeeded, so the next failure is due to
    // the link alone.
    fs::create_symlink("/etc/passwd", scratch.path() / "source/passwd");
    EXPECT_EQ(service_error_text(
                  [&] { stage_skill_copy({skills / "acme", skills / "acme/lint"}, scratch.path() / "source"); }),
              "Validation error: Symbolic links are not permitted in bundle members: " +
                  (scratch.path() / "source/passwd").string());
    EXPECT_EQ(names_in(skills / "acme"), std::vector<std::string>{"lint"});
    // Still the content moved in by the first copy, which shows that the old destination is not
    // given up before the new copy is complete.
    EXPECT_EQ(testing::read_file(skills / "acme/lint/SKILL.md"), "# new lint\n");
}

TEST(SkillStaging, OnlyPlainFoldersAreRemoved) {
    const testing::ScratchDir scratch;
    const fs::path skills = scratch.path() / "skills";
    scratch.write("skills/folder/SKILL.md", "# folder\n");
    scratch.write("skills/file", "not a skill\n");
    scratch.write("outside/SKILL.md", "# not ours\n");
    fs::create_directory_symlink(scratch.path() / "outside", skills / "link");
    fs::create_directories(skills / "junction");
    FakeProbe probe;
    // On disk this is an ordinary folder. The probe's answer is what makes it a junction, so the
    // refusal shows that the removal asks the probe.
    probe.junction = skills / "junction";

    remove_skill_destination(skills / "folder", probe);
    // A destination that does not exist is accepted without an error, so callers need not check
    // for it first.
    remove_skill_destination(skills / "missing", probe);
    EXPECT_FALSE(fs::exists(skills / "folder"));
    for (const char* refused : {"file", "link", "junction"}) {
        EXPECT_EQ(service_error_text([&] { remove_skill_destination(skills / refused, probe); }),
                  "Validation error: Refusing to remove non-directory skill destination: " +
                      (skills / refused).string());
    }
    // Refusing the link also means its target was not emptied through it.
    EXPECT_EQ(testing::read_file(scratch.path() / "outside/SKILL.md"), "# not ours\n");
    EXPECT_TRUE(fs::exists(skills / "junction"));
}

TEST(SkillStaging, ACopyRefusesLinksWithTheBundleText) {
    const testing::ScratchDir scratch;
    scratch.write("source/SKILL.md", "# x\n");
    fs::create_directories(scratch.path() / "source/nested");
    // The target is relative to the link's own folder, so this points at source/SKILL.md. Even a
    // link that stays inside the skill is refused.
    fs::create_symlink("../SKILL.md", scratch.path() / "source/nested/again.md");
    EXPECT_EQ(service_error_text([&] { copy_skill_tree(scratch.path() / "source", scratch.path() / "copy"); }),
              "Validation error: Symbolic links are not permitted in bundle members: " +
                  (scratch.path() / "source/nested/again.md").string());
}

// Copies made side by side: every destination is in place once they all succeed; when some fail,
// the first failure in their order is the one reported and none was moved in.
TEST(SkillStaging, CopiesSideBySideMoveInTogetherOrNotAtAll) {
    const testing::ScratchDir scratch;
    const fs::path skills = scratch.path() / "skills";
    // Keeps the order of the names, which decides whose failure is reported. The third field of
    // SkillCopy stays at its default here, while the next test sets it to true.
    const auto copies_of = [&](const std::vector<std::string>& names) {
        std::vector<SkillCopy> copies;
        for (const std::string& name : names) {
            copies.push_back({project_state::resolve_skill_install_path(skills, name), scratch.path() / "src" / name});
        }
        return copies;
    };
    for (const std::string name : {"a", "b", "c", "d"}) scratch.write("src/" + name + "/SKILL.md", "# " + name + "\n");
    scratch.write("src/acme/e/SKILL.md", "# e\n");
    fs::create_symlink("SKILL.md", scratch.path() / "src/c/link.md");
    fs::create_symlink("SKILL.md", scratch.path() / "src/d/link.md");

    // Both "d" and "c" contain a link. "d" comes first in the list, so its path must be reported,
    // whatever the alphabet says and whichever copy fails first in time.
    EXPECT_EQ(service_error_text([&] { SkillStager().stage_copies(copies_of({"a", "b", "d", "c"})); }),
              "Validation error: Symbolic links are not permitted in bundle members: " +
                  (scratch.path() / "src/d/link.md").string());
    EXPECT_EQ(names_in(skills), std::vector<std::string>{});  // nothing moved in, no staging left

    // The sources of "a" and "b" are used again, so the failed run must have left them in place.
    // "acme/e" adds a scope folder, which is why "acme" and not "e" shows up in skills.
    SkillStager().stage_copies(copies_of({"a", "b", "acme/e"}));
    EXPECT_EQ(names_in(skills), (std::vector<std::string>{"a", "acme", "b"}));
    EXPECT_EQ(names_in(skills / "acme"), std::vector<std::string>{"e"});
    EXPECT_EQ(names_in(skills / "b"), std::vector<std::string>{"SKILL.md"});
}

// Sources the stager may take are moved in whole, files and folders as they were; one that holds
// another copy's source is copied, as is the one inside it, so that neither is moved from under
// the other's copy.
TEST(SkillStaging, SourcesItMayTakeAreMovedUnlessOneHoldsAnother) {
    const testing::ScratchDir scratch;
    const fs::path skills = scratch.path() / "skills";
    for (const char* file : {"a/SKILL.md", "a/scripts/run.sh", "outer/SKILL.md", "outer/inner/SKILL.md"}) {
        // Each file contains its own path below src, so the content found at a destination tells
        // which source it came from.
        scratch.write(fs::path("src") / file, file);
    }
    // The true in the third field is what allows the stager to move the source away instead of
    // copying it.
    const auto taken = [&](const std::string& id, const std::string& source) {
        return SkillCopy{project_state::resolve_skill_install_path(skills, id), scratch.path() / "src" / source, true};
    };

    // "a" stands alone and is moved. "outer" contains "outer/inner", so moving either one could
    // take files from the other's copy, and both are copied.
    SkillStager().stage_copies({taken("a", "a"), taken("outer", "outer"), taken("inner", "outer/inner")});
    EXPECT_FALSE(fs::exists(scratch.path() / "src/a"));
    EXPECT_EQ(testing::read_file(skills / "a/scripts/run.sh"), "a/scripts/run.sh");
    EXPECT_EQ(names_in(scratch.path() / "src"), (std::vector<std::string>{"outer"}));
    EXPECT_EQ(names_in(scratch.path() / "src/outer"), (std::vector<std::string>{"SKILL.md", "inner"}));
    // The copy of "outer" still includes its "inner" folder, although "inner" is also installed as
    // a skill of its own.
    EXPECT_EQ(names_in(skills / "outer"), (std::vector<std::string>{"SKILL.md", "inner"}));
    EXPECT_EQ(testing::read_file(skills / "inner/SKILL.md"), "outer/inner/SKILL.md");
    EXPECT_EQ(names_in(skills), (std::vector<std::string>{"a", "inner", "outer"}));
}

}  // namespace
}  // namespace plumewise::core::bundles
