/*
 * Exercises the directory walk, the flat listing and the search for skill folders on real files in
 * a scratch directory. The SkillsFolder fixture builds one tree of wanted, skipped and linked
 * entries, and its tests turn what the walk reports into strings, so that entries, links and
 * failures can be compared in one list. Walk and listing results are sorted before whole lists are
 * compared, because siblings come in whatever order the file system gives. The folder search is
 * compared unsorted, so its order is part of what is checked.
 */
#include "plumewise/core/storage/skill_dir_walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(IsSkippedDirName, SkipsHiddenNamesAndToolFoldersByWholeName) {
    for (std::string_view skipped : {".git", ".env", ".", "..", "node_modules", "target", "__pycache__"}) {
        EXPECT_TRUE(is_skipped_dir_name(skipped)) << skipped;
    }
    // Near misses of the skipped names: a different case, a longer name, a prefix. The empty name
    // has no leading dot and is kept too.
    for (std::string_view kept : {"Target", "node_modules2", "my-target", "__pycache__x", "pdf", ""}) {
        EXPECT_FALSE(is_skipped_dir_name(kept)) << kept;
    }
}

/// A skills folder with two skills, the folders a walk must leave alone, and links.
class SkillsFolder : public ::testing::Test {
protected:
    SkillsFolder() {
        for (const char* file : {"pdf/SKILL.md", "pdf/scripts/run.sh", "Target/SKILL.md", "node_modules2/SKILL.md",
                                 ".git/HEAD", ".env", "node_modules/dep/SKILL.md", "target/debug/SKILL.md",
                                 "__pycache__/x.pyc", "pdf/.cache/SKILL.md", "pdf/node_modules/y/SKILL.md"}) {
            scratch.write(fs::path("skills") / file, "x");
        }
        scratch.write("elsewhere/SKILL.md", "kept outside the skills folder");
        // Both links lead to a folder with a SKILL.md of its own, so a walk that followed links
        // would show up as extra "linked/SKILL.md" entries.
        fs::create_directory_symlink(scratch.path() / "elsewhere", skills() / "pdf" / "linked");
        fs::create_directory_symlink(scratch.path() / "elsewhere", skills() / "linked");
    }
    fs::path skills() const { return scratch.path() / "skills"; }

    /// Every entry the walk of `root` reports, relative to the skills folder, in walk order.
    std::vector<std::string> walked(const fs::path& root) const {
        std::vector<std::string> seen;
        walk_skill_directories(root, [&](const SkillWalkItem& item) {
            if (const auto* failure = std::get_if<SkillWalkFailure>(&item)) {
                seen.push_back("failed: " + failure->message());
            } else {
                const SkillDirEntry& entry = std::get<SkillDirEntry>(item);
                // lexically_relative works on the text alone: the root itself becomes ".", and a
                // path below a link keeps the link's name instead of resolving to "elsewhere".
                seen.push_back(entry.path.lexically_relative(skills()).string() +
                               (entry.type == fs::file_type::symlink ? " (link)" : ""));
            }
        });
        return seen;
    }

    ScratchDir scratch;
};

TEST_F(SkillsFolder, WalkReportsEverythingButSkippedNamesDepthFirst) {
    std::vector<std::string> seen = walked(skills());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), ".") << "the root comes first";

    // Depth first: everything below pdf comes right after pdf itself.
    const auto pdf = std::find(seen.begin(), seen.end(), "pdf");
    ASSERT_NE(pdf, seen.end());
    // Exactly four entries lie below pdf, since .cache and node_modules are skipped at this depth
    // as well. They are sorted because only their place right after pdf is fixed, not their order.
    std::vector<std::string> below_pdf(pdf + 1, pdf + 5);
    std::sort(below_pdf.begin(), below_pdf.end());
    EXPECT_EQ(below_pdf, (std::vector<std::string>{"pdf/SKILL.md", "pdf/linked (link)", "pdf/scripts", "pdf/scripts/run.sh"}));
    const std::size_t run_sh = std::find(seen.begin(), seen.end(), "pdf/scripts/run.sh") - seen.begin();
    EXPECT_EQ(seen[run_sh - 1], "pdf/scripts");

    // Sorting loses the walk order, so the order checks have to come before it. Byte order puts
    // "Target" ahead of "linked".
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{".", "Target", "Target/SKILL.md", "linked (link)", "node_modules2",
                                              "node_modules2/SKILL.md", "pdf", "pdf/SKILL.md", "pdf/linked (link)",
                                              "pdf/scripts", "pdf/scripts/run.sh"}));
}

TEST_F(SkillsFolder, WalkEntersARootGivenThroughALink) {
    // A link given as the root is reported as a link and still entered, unlike a link met on the
    // way. A plain file as root gives just itself, and a missing root gives one failure and no
    // entry.
    EXPECT_EQ(walked(skills() / "linked"), (std::vector<std::string>{"linked (link)", "linked/SKILL.md"}));
    EXPECT_EQ(walked(skills() / "pdf" / "SKILL.md"), (std::vector<std::string>{"pdf/SKILL.md"}));
    EXPECT_EQ(walked(skills() / "missing"),
              (std::vector<std::string>{"failed: cannot read '" + (skills() / "missing").string() +
                                        "': No such file or directory"}));
}

TEST_F(SkillsFolder, WalkGoesOnPastAFolderItCannotRead) {
    // Permission bits don't stop root from reading, so the failure expected below would never
    // occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const fs::path locked = skills() / "pdf" / "scripts";
    fs::permissions(locked, fs::perms::none);
    const std::vector<std::string> seen = walked(skills());
    // Restored before the checks, so that the folder can be read and emptied again whatever they
    // find.
    fs::permissions(locked, fs::perms::owner_all);

    EXPECT_NE(std::find(seen.begin(), seen.end(), "failed: cannot read '" + locked.string() + "': Permission denied"),
              seen.end());
    // The locked folder yields both an entry and a failure: its name comes from its parent's
    // listing, and only reading its contents is refused.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "pdf/scripts"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "pdf/scripts/run.sh"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Target/SKILL.md"), seen.end()) << "the walk goes on";
}

TEST_F(SkillsFolder, ListingKeepsDirectEntriesWithoutSkippedNames) {
    std::vector<std::string> names;
    // Each call takes the iterator by reference and moves it on; an empty optional ends the loop.
    fs::directory_iterator listing = list_skill_dir(skills());
    while (const std::optional<fs::path> entry = next_skill_dir_entry(listing)) names.push_back(entry->filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Target", "linked", "node_modules2", "pdf"}));

    // A missing folder lists like an empty one: nothing is thrown and the first call already gives
    // no entry.
    fs::directory_iterator missing = list_skill_dir(skills() / "missing");
    EXPECT_EQ(next_skill_dir_entry(missing), std::nullopt);
}

// A folder that holds a SKILL.md is one skill: nothing below it is searched, wherever it lies; a
// folder that holds skills (a repository) is searched past its own.
TEST(FindSkillFolders, StopsAtEachSkillsOwnFolder) {
    ScratchDir scratch;
    for (const char* file : {"repo/SKILL.md", "repo/router/SKILL.md", "repo/router/references/a/one/SKILL.md",
                             "repo/group/tool/SKILL.md", "repo/group/tool/deep/SKILL.md", "repo/.hidden/x/SKILL.md",
                             "repo/plain/notes.md", "repo/group/b-tool/SKILL.md"}) {
        scratch.write(file, "x");
    }
    // With HoldsSkills, repo is reported and searched further, but router and group/tool end their
    // branches, so "a/one" and "deep" stay out. Starting at references finds "a/one", because a
    // SKILL.md above the root doesn't count.
    const struct {
        std::string root;
        SearchStart start;
        std::vector<std::string> found;
    } cases[] = {
        {"repo", SearchStart::MayBeSkill, {"repo"}},
        {"repo", SearchStart::HoldsSkills, {"repo", "repo/group/b-tool", "repo/group/tool", "repo/router"}},
        {"repo/group", SearchStart::MayBeSkill, {"repo/group/b-tool", "repo/group/tool"}},
        {"repo/router/references", SearchStart::MayBeSkill, {"repo/router/references/a/one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        std::error_code failure;
        std::vector<std::string> found;
        for (const fs::path& folder : find_skill_folders(scratch.path() / c.root, c.start, is_named_skill_file, failure)) {
            found.push_back(folder.lexically_relative(scratch.path()).string());
        }
        EXPECT_EQ(found, c.found);
        EXPECT_FALSE(failure);
    }
    // A missing root is told apart from one without skills by the error code alone, as both give
    // an empty result.
    std::error_code failure;
    EXPECT_TRUE(find_skill_folders(scratch.path() / "missing", SearchStart::MayBeSkill, is_named_skill_file, failure).empty());
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory);
}

TEST(SkillDirWalk, KeepsNamesThatAreNotUtf8) {
    ScratchDir scratch;
    // The byte 0xff never occurs in UTF-8. The leading dot would get a readable name skipped, yet
    // this one is expected to be listed.
    const std::string odd = std::string(".hidden\xff");
    scratch.write(odd + "/SKILL.md", "x");
    fs::directory_iterator listing = list_skill_dir(scratch.path());
    // The folder holds a single entry, so the first call must return it, byte for byte.
    EXPECT_EQ(next_skill_dir_entry(listing), scratch.path() / odd);
}

}  // namespace
}  // namespace plumewise::core::storage
