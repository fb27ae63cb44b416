/*
 * Checks the path rules that installing, removing and copying managed folders depend on. An id is
 * first turned into a folder below the skills folder, and one that could lead elsewhere is
 * refused. Removal deletes a link and leaves its target alone. Copying refuses links and special
 * files, keeps modes, and can compute the content digest during the same pass. Most tests work on
 * real files in a scratch folder, because links, modes and pipes are what is being tested.
 */
#include "plumewise/core/project_state/managed_paths.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::read_file;
using test::service_error_text;

// "/p/skills" need not exist: a missing folder is not an error when an id is mapped.
TEST(ResolveSkillInstallPath, MapsUnscopedAndScopedIds) {
    const fs::path skills = "/p/skills";
    const SkillInstallPath plain = resolve_skill_install_path(skills, "pdf");
    // Without a scope, the folder that holds the skill is the skills folder itself.
    EXPECT_EQ(plain.scope_dir, skills);
    EXPECT_EQ(plain.skill_dir, skills / "pdf");

    const SkillInstallPath scoped = resolve_skill_install_path(skills, "team/pdf");
    EXPECT_EQ(scoped.scope_dir, skills / "team");
    EXPECT_EQ(scoped.skill_dir, skills / "team" / "pdf");
}

TEST(ResolveSkillInstallPath, RefusesBadIdsSoNoPathLeavesTheSkillsFolder) {
    // Each id breaks out or misfits in its own way: a leading "..", ".." after a valid scope, an
    // absolute path, and one part too many. The absolute one matters because joining it to a path
    // with `/` discards the left side.
    for (const char* id : {"../outside", "team/../../x", "/absolute", "a/b/c"}) {
        EXPECT_EQ(service_error_text([&] { resolve_skill_install_path("/p/skills", id); }),
                  "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or "
                  "underscore characters")
            << id;
    }
    // The empty id has its own message, so it must be caught before the general pattern check.
    EXPECT_EQ(service_error_text([&] { resolve_skill_install_path("/p/skills", ""); }),
              "Validation error: Skill ID cannot be empty");
}

// A linked scope folder would send an install or a removal to another place, although the id
// itself looks harmless. The skills folder is the caller's own choice and may be a link.
TEST(ResolveSkillInstallPath, RefusesALinkedScopeFolderButNotALinkedSkillsFolder) {
    ScratchDir dir;
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directories(dir.path() / "skills");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "skills" / "team");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "linked-skills");

    EXPECT_EQ(service_error_text([&] { resolve_skill_install_path(dir.path() / "skills", "team/pdf"); }),
              "Validation error: Refusing to act on 'team/pdf': its scope directory " +
                  (dir.path() / "skills" / "team").string() + " is a symlink");
    // The result keeps the path as it was given and does not resolve the link to "elsewhere".
    EXPECT_EQ(resolve_skill_install_path(dir.path() / "linked-skills", "pdf").skill_dir,
              dir.path() / "linked-skills" / "pdf");
    // A scope folder that does not exist yet is accepted, as on the first install into it.
    EXPECT_EQ(resolve_skill_install_path(dir.path() / "skills", "other/pdf").scope_dir,
              dir.path() / "skills" / "other");
}

TEST(RemovePathNoFollow, RemovesLinksAsLinksAndNeverTheirTargets) {
    ScratchDir dir;
    const fs::path content = dir.write("full/SKILL.md", "kept");
    const fs::path outside = dir.write("outside.txt", "kept too");
    fs::create_directory_symlink(dir.path() / "full", dir.path() / "folder-link");
    fs::create_symlink(outside, dir.path() / "file-link");
    // A test for existence that follows links would call this one missing and leave it in place.
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling-link");
    dir.write("tree/a/b.txt", "x");
    // The rule holds at depth too: removing "tree" must unlink this entry and not descend into
    // "full".
    fs::create_directory_symlink(dir.path() / "full", dir.path() / "tree" / "a" / "inner-link");

    for (const char* name : {"folder-link", "file-link", "dangling-link", "tree"}) {
        remove_path_no_follow(dir.path() / name);
        // `symlink_status` looks at the entry itself. Plain `fs::exists` follows links and would
        // report the dangling one as gone even if it had not been removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / name))) << name;
    }
    EXPECT_EQ(read_file(content), "kept");
    EXPECT_EQ(read_file(outside), "kept too");
}

TEST(RemovePathNoFollow, RemovesFilesAndAcceptsMissingPaths) {
    ScratchDir dir;
    const fs::path file = dir.write("file.txt", "x");
    remove_path_no_follow(file);
    EXPECT_FALSE(fs::exists(file));
    remove_path_no_follow(dir.path() / "never-there");
    // The parent is a missing file by now, so this path counts as absent like the one above, with
    // more than one component missing.
    remove_path_no_follow(file / "below-a-file");
}

TEST(RemoveDirEntry, RemovesTheLinkOnly) {
    ScratchDir dir;
    const fs::path content = dir.write("full/SKILL.md", "kept");
    fs::create_directory_symlink(dir.path() / "full", dir.path() / "link");

    remove_dir_entry(dir.path() / "link");

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
    EXPECT_EQ(read_file(content), "kept");
    // Unlike `remove_path_no_follow`, this call treats a missing entry as an error, so a caller
    // has to know that the entry is there.
    EXPECT_THROW(remove_dir_entry(dir.path() / "link"), std::system_error);
}

TEST(CopyTreeRefusingLinks, CopiesNestedFilesWithTheirPermissions) {
    ScratchDir dir;
    dir.write("source/SKILL.md", "skill");
    const fs::path script = dir.write("source/scripts/run.sh", "#!/bin/sh\n");
    // Mode 0700 has the execute bit, which a copy of the bytes alone would lose.
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(dir.path() / "source" / "empty");

    // "new" does not exist, so the copy has to create the parents of its target as well.
    copy_tree_refusing_links(dir.path() / "source", dir.path() / "new" / "copy");

    const fs::path copy = dir.path() / "new" / "copy";
    EXPECT_EQ(read_file(copy / "SKILL.md"), "skill");
    EXPECT_EQ(read_file(copy / "scripts" / "run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(copy / "scripts" / "run.sh").permissions(), fs::perms::owner_all);
    // An empty folder holds no file that would bring it along, so folders must be copied in their
    // own right.
    EXPECT_TRUE(fs::is_directory(copy / "empty"));
}

TEST(CopyTreeRefusingLinks, RefusesALinkAnywhereInTheTree) {
    ScratchDir dir;
    dir.write("source/deep/file.txt", "x");
    dir.write("target-of-link/secret", "s");
    fs::create_directory_symlink(dir.path() / "target-of-link", dir.path() / "source" / "deep" / "link");
    fs::create_directory_symlink(dir.path() / "source", dir.path() / "linked-source");

    EXPECT_EQ(service_error_text([&] { copy_tree_refusing_links(dir.path() / "source", dir.path() / "copy"); }),
              "Validation error: Symbolic links are not permitted inside managed directories: " +
                  (dir.path() / "source" / "deep" / "link").string());
    // The walk stops at the link. Other parts of the copy may already exist, so this checks just
    // that nothing was read through the link.
    EXPECT_FALSE(fs::exists(dir.path() / "copy" / "deep" / "link" / "secret"));
    // The source itself is held to the same rule, although what it points to could be copied.
    EXPECT_EQ(service_error_text([&] { copy_tree_refusing_links(dir.path() / "linked-source", dir.path() / "c2"); }),
              "Validation error: Symbolic links are not permitted inside managed directories: " +
                  (dir.path() / "linked-source").string());
}

TEST(CopyTreeRefusingLinks, MissingSourceIsAnIoError) {
    ScratchDir dir;
    // The system's own message is looked up rather than spelled out, as its wording varies between
    // platforms.
    EXPECT_EQ(service_error_text([&] { copy_tree_refusing_links(dir.path() / "missing", dir.path() / "copy"); }),
              "IO error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(CopyTreeRefusingLinks, KeepsPermissionsTheUmaskWouldStrip) {
    ScratchDir dir;
    const fs::path shared = dir.write("source/shared.txt", "s");
    // Mode 0622: the write bits for group and others are exactly those a umask of 022 clears, so a
    // file merely created with this mode would end as 0600.
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write);
    // The umask belongs to the whole process, so it is put back right after the copy, before
    // anything can end the test early.
    const mode_t before = ::umask(022);
    copy_tree_refusing_links(dir.path() / "source", dir.path() / "copy");
    ::umask(before);
    EXPECT_EQ(fs::status(dir.path() / "copy" / "shared.txt").permissions(), fs::status(shared).permissions());
}

// Files are copied in the digest's order, which sorts whole paths: "a-b/y" before "a/x", though a
// walk sorting names alone would visit "a" first. A large file is copied in pieces.
TEST(CopyTreeDigesting, ReturnsTheContentDigestOfTheCopy) {
    ScratchDir dir;
    dir.write("source/a/x", "x");
    dir.write("source/a-b/y", "y");
    dir.write("source/a.txt", "");
    dir.write("source/a/b/c/deep.md", "deep");
    // At 600 KiB this file is meant to take more than one read, so the digest has to carry on
    // across the pieces.
    dir.write("source/big.bin", std::string(600 * 1024, 'b'));
    fs::create_directories(dir.path() / "source" / "empty");

    // The files go in as "a-b/y", "a.txt", "a/b/c/deep.md", "a/x", "big.bin", since '-', '.' and
    // '/' sort in that order. The result is compared with a separate digest of the source, and the
    // snapshots then cover what was written.
    const std::string digest = copy_tree_digesting(dir.path() / "source", dir.path() / "copy");

    EXPECT_EQ(digest, model::content_digest_v2(dir.path() / "source"));
    EXPECT_EQ(testing::tree_snapshot(dir.path() / "copy"), testing::tree_snapshot(dir.path() / "source"));
}

TEST(CopyTreeDigesting, RefusesALinkAsTheCopyAndAnUndigestableNameAsTheDigest) {
    ScratchDir dir;
    dir.write("linked/SKILL.md", "skill");
    fs::create_symlink("/etc/hostname", dir.path() / "linked" / "link");
    dir.write("named/SKILL.md", "skill");
    // The byte 0xff cannot occur in valid UTF-8, though many file systems accept it in a name.
    dir.write("named/sub/\xff.txt", "x");
    const struct {
        const char* source;
        std::string error;
    } cases[] = {
        {"linked", "Validation error: Symbolic links are not permitted inside managed directories: " +
                       (dir.path() / "linked" / "link").string()},
        {"named", service_error_text([&] { model::content_digest_v2(dir.path() / "named"); })},
    };
    for (const auto& c : cases) {
        // Each case gets its own target, so what the first leaves behind cannot make the second
        // fail for another reason.
        EXPECT_EQ(service_error_text([&] { copy_tree_digesting(dir.path() / c.source, dir.path() / "copy" / c.source); }),
                  c.error);
    }
    // The expected text came from the digest itself, so this makes sure that it was a real
    // refusal; two results of "(no error)" would also have matched.
    EXPECT_NE(cases[1].error.find("not valid UTF-8"), std::string::npos) << cases[1].error;
}

TEST(CopyTreeRefusingLinks, RefusesSpecialFilesAndNeverOverwritesWhatIsThere) {
    ScratchDir dir;
    dir.write("with-pipe/SKILL.md", "skill");
    // Reading a pipe with no writer would hang, so the copy has to refuse it by type.
    ASSERT_EQ(::mkfifo((dir.path() / "with-pipe" / "pipe").c_str(), 0600), 0);
    dir.write("plain/SKILL.md", "new");
    dir.write("taken/SKILL.md", "old");
    struct Case {
        const char* source;
        const char* target;
        std::string error;
    };
    for (const Case& c : {Case{"with-pipe", "c1", "Validation error: Unsupported managed path: " +
                                                     (dir.path() / "with-pipe" / "pipe").string()},
                          Case{"plain", "taken",
                               "IO error: " + std::make_error_code(std::errc::file_exists).message()}}) {
        EXPECT_EQ(service_error_text([&] { copy_tree_refusing_links(dir.path() / c.source, dir.path() / c.target); }),
                  c.error)
            << c.source;
    }
    // The error alone does not prove that the old text survived; a copy that truncated the file
    // before failing would be caught here.
    EXPECT_EQ(read_file(dir.path() / "taken" / "SKILL.md"), "old");
}

}  // namespace
}  // namespace plumewise::core::project_state
