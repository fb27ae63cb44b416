/*
 * Covers the chain that turns an agent's edits into a diff: fingerprints are taken of a seeded
 * workspace, the folder is changed, and diff_workspace compares the two states path by path. The
 * text diff is held against the diff program's own output, so that program must be installed where
 * the tests run. Further tests pin down what counts as text, when a stored file signature may
 * stand in for reading the bytes, and what copy_dir_tree leaves out. The seed must be taken before
 * the edits, since it is the sole record of the earlier state.
 */
#include "plumewise/agents/evals/isolation/unified_diff.hpp"
#include "plumewise/agents/evals/isolation/workspace_files.hpp"

#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::isolation {
namespace {

namespace fs = std::filesystem;

/// GNU diff's unified output for the same two texts (absent: /dev/null), the oracle.
std::string gnu_diff(const testing::ScratchDir& dir, const std::optional<std::string>& before,
                     const std::optional<std::string>& after) {
    const std::string old_path = before ? dir.write("old", *before).string() : "/dev/null";
    const std::string new_path = after ? dir.write("new", *after).string() : "/dev/null";
    // The labels replace the file names and timestamps in the header, which would otherwise differ
    // on each run. The exit status is ignored because diff returns 1 whenever the texts differ.
    return testing::run_program({.argv = {"diff", "-u", "--label", before ? "a/f" : "/dev/null", "--label",
                                          after ? "b/f" : "/dev/null", old_path, new_path}})
        .out;
}

// Both ends are included: numbered(1, 3) gives three lines, each ending in a newline.
std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(UnifiedDiff, MatchesGnuDiff) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const std::string twenty = numbered(1, 20);
    std::string two_changes = twenty;
    two_changes.replace(two_changes.find("line 3\n"), 7, "three\n");
    two_changes.replace(two_changes.find("line 17\n"), 8, "seventeen\n");
    std::string close_changes = twenty;
    close_changes.replace(close_changes.find("line 5\n"), 7, "five\n");
    close_changes.replace(close_changes.find("line 11\n"), 8, "eleven\n");
    const std::vector<Case> cases = {
        {"added", std::nullopt, "a\nb\n"},
        {"removed", "a\nb\n", std::nullopt},
        {"changed", "a\nb\nc\n", "a\nB\nc\n"},
        {"final newline lost", "a\nb\n", "a\nb"},
        {"no final newline either side", "a\nb", "a\nc"},
        {"two hunks", twenty, two_changes},
        {"changes six lines apart share a hunk", twenty, close_changes},
        {"lines inserted and removed", numbered(1, 8), "line 1\nnew\nline 2\nline 5\nline 6\nline 7\nline 8\nend\n"},
    };
    for (const Case& c : cases) {
        const testing::ScratchDir dir;
        // An absent side is passed as empty text; the /dev/null label alone tells an added or
        // removed file from an empty one.
        EXPECT_EQ(unified_diff(c.before.value_or(""), c.after.value_or(""), c.before ? "a/f" : "/dev/null",
                               c.after ? "b/f" : "/dev/null"),
                  gnu_diff(dir, c.before, c.after))
            << c.what;
    }
    // Equal texts give no header either, so an empty result can be read as no change.
    EXPECT_EQ(unified_diff("same\n", "same\n", "a/f", "b/f"), "");
}

TEST(WorkspaceDiff, ShowsWhatTheAgentChangedPathByPath) {
    const testing::ScratchDir dir;
    dir.write("keep.txt", "same\n");
    dir.write("edit.txt", "one\n");
    dir.write("gone.txt", "bye\n");
    dir.write("was-text.txt", "text\n");
    const SeededWorkspace seeded = fingerprint_workspace(dir.path());
    EXPECT_EQ(diff_workspace(seeded, dir.path()), "") << "nothing changed";

    dir.write("edit.txt", "two\n");
    fs::remove(dir.path() / "gone.txt");
    dir.write("sub/new.txt", "hi\n");
    // These bytes are plain text, but too many to be kept as text in a fingerprint, so the diff
    // can merely say that the file differs.
    dir.write("big.bin", std::string(2 * 1024 * 1024, 'x'));
    // The bytes ff fe are not valid UTF-8. One side that is not text is enough to turn the whole
    // section into a binary notice.
    dir.write("was-text.txt", "\xff\xfe");
    fs::create_symlink("keep.txt", dir.path() / "link");
    // Sections follow path order, not the order of the edits. The new link and the unchanged
    // keep.txt get no section. A one-line side is written without a count, and an absent side as
    // 0,0.
    EXPECT_EQ(diff_workspace(seeded, dir.path()),
              "Binary files /dev/null and b/big.bin differ\n"
              "--- a/edit.txt\n+++ b/edit.txt\n@@ -1 +1 @@\n-one\n+two\n"
              "--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-bye\n"
              "--- /dev/null\n+++ b/sub/new.txt\n@@ -0,0 +1 @@\n+hi\n"
              "Binary files a/was-text.txt and b/was-text.txt differ\n");
}

TEST(WorkspaceDiff, ReadsARacyFileAgainWhateverItsSignature) {
    const testing::ScratchDir dir;
    const fs::path file = dir.write("f.txt", "after\n");
    const foundation::files::StatSignature signature = foundation::files::stat_signature_at(AT_FDCWD, file.c_str()).value();
    // A copy record as a write right after the copy's signature leaves it, within one tick of the
    // clock: other bytes behind the same signature.
    const auto seeded_at = [&](std::int64_t moment) {
        // Both texts are six bytes long, so the size cannot give the change away. The record
        // claims the old bytes under the signature of the file as it is now.
        CopiedFiles copied{{file.native(), CopiedFile{.fingerprint = TextContent{"befor\n"}, .signature = signature}}};
        return fingerprint_workspace(dir.path(), std::move(copied), moment);
    };
    // The seeding moment equals the file's change time, so a later write could have left the same
    // signature. It proves nothing here, and the file is read again.
    EXPECT_EQ(diff_workspace(seeded_at(signature.ctime_ns), dir.path()),
              "--- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-befor\n+after\n");
    // Ten seconds later, in nanoseconds, the same signature is believed and the differing bytes go
    // unnoticed, which shows that the file was not read.
    EXPECT_EQ(diff_workspace(seeded_at(signature.ctime_ns + 10'000'000'000), dir.path()), "")
        << "a signature taken well after the last write vouches for the bytes";
}

TEST(WorkspaceDiff, OmitsSectionsOnceTheCapIsReached) {
    const testing::ScratchDir dir;
    const SeededWorkspace seeded = fingerprint_workspace(dir.path());
    std::string big;
    while (big.size() < kWorkspaceDiffCap) big += std::string(1000, 'a') + "\n";
    dir.write("a.txt", "");
    // A slice holds 999 lines of 1001 bytes and one byte more, so each section adds over a million
    // bytes. The sizes are tuned to the cap: it must still be open when f.txt is reached and
    // closed before g.txt. Changing the cap may mean changing the number of files.
    dir.write("b.txt", big.substr(0, 1000000));
    dir.write("c.txt", big.substr(0, 1000000));
    dir.write("d.txt", big.substr(0, 1000000));
    dir.write("e.txt", big.substr(0, 1000000));
    dir.write("f.txt", big.substr(0, 1000000));
    dir.write("g.txt", "after the cap\n");
    const std::string diff = diff_workspace(seeded, dir.path());
    EXPECT_GT(diff.size(), kWorkspaceDiffCap) << "the section crossing the cap is kept whole";
    EXPECT_TRUE(diff.ends_with("\nOmitted past size cap: g.txt\n")) << diff.substr(diff.size() - 100);
    EXPECT_NE(diff.find("+++ b/f.txt\n"), std::string::npos);
}

TEST(WorkspaceFiles, FingerprintsAndSnapshotsLeaveLinksOut) {
    const testing::ScratchDir dir;
    dir.write("b/x.txt", "x");
    dir.write("a.txt", "a");
    // The length is given because a string built from the literal alone would end at the NUL.
    const std::string with_nul("nul\0byte", 8);
    dir.write("B.txt", with_nul);
    fs::create_symlink("b", dir.path() / "folder-link");
    fs::create_symlink("a.txt", dir.path() / "file-link");
    std::vector<std::string> relative;
    for (const SnapshotEntry& entry : take_workspace_snapshot(dir.path())) relative.push_back(entry.relative);
    // The order is by byte value, so the capital B comes before the small a, and paths in
    // subfolders are relative with a slash. Neither the links nor anything reached through them is
    // listed.
    EXPECT_EQ(relative, (std::vector<std::string>{"B.txt", "a.txt", "b/x.txt"}));
    EXPECT_EQ(fingerprint_file(dir.path() / "a.txt"), FileFingerprint(TextContent{"a"}));
    // A NUL byte makes the content opaque, yet equal bytes in two files still compare equal.
    EXPECT_EQ(fingerprint_file(dir.path() / "B.txt"), fingerprint_file(dir.write("copy", with_nul)));
    EXPECT_TRUE(std::holds_alternative<OpaqueContent>(fingerprint_file(dir.path() / "B.txt")));
    // One byte past the limit is the smallest size that is opaque for its length alone.
    const std::string large(kTextFingerprintLimit + 1, 'z');
    const FileFingerprint first = fingerprint_file(dir.write("large1", large));
    EXPECT_TRUE(std::holds_alternative<OpaqueContent>(first));
    EXPECT_EQ(first, fingerprint_file(dir.write("large2", large)));
    // Dropping the first byte and adding another keeps the length, so the difference must be found
    // in the bytes.
    EXPECT_NE(first, fingerprint_file(dir.write("large3", large.substr(1) + "y")));
}

TEST(WorkspaceFiles, CopiesATreeLeavingOutTopLevelNamesOnly) {
    const testing::ScratchDir source;
    source.write("SKILL.md", "top");
    source.write("refs/SKILL.md", "nested");
    source.write("refs/a.md", "a");
    source.write("target.md", "t");
    fs::create_symlink("target.md", source.path() / "link.md");
    const testing::ScratchDir destination;
    // The name is matched at the top level alone; refs/SKILL.md must survive the copy.
    const std::vector<std::string> excluded = {"SKILL.md"};
    copy_dir_tree(source.path(), destination.path(), excluded);
    EXPECT_FALSE(fs::exists(destination.path() / "SKILL.md"));
    EXPECT_EQ(testing::read_file(destination.path() / "refs/SKILL.md"), "nested");
    EXPECT_EQ(testing::read_file(destination.path() / "refs/a.md"), "a");
    // A link to a file arrives as a regular file with the target's bytes, so the copy does not
    // depend on the source.
    EXPECT_FALSE(fs::is_symlink(destination.path() / "link.md"));
    EXPECT_EQ(testing::read_file(destination.path() / "link.md"), "t");

    fs::create_directory_symlink("refs", source.path() / "folder-link");
    const testing::ScratchDir again;
    // The exception is caught by hand because its text must name the offending link, which
    // EXPECT_THROW cannot check.
    try {
        copy_dir_tree(source.path(), again.path(), excluded);
        ADD_FAILURE() << "a link to a folder was copied";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find((source.path() / "folder-link").string()), std::string::npos)
            << error.what();
    }
}

TEST(WorkspaceFiles, CopiesNoLeftOutFileAndNoEarlierEvalRun) {
    const testing::ScratchDir source;
    source.write("refs/a.md", "a");
    source.write("evals/prompts.csv", "answer key");
    source.write("evals/notes.md", "kept");
    source.write(".git/HEAD", "ref");
    // An earlier run is known by its layout, a time-stamped folder holding an agent folder with a
    // summary.json. It is left out at any of the depths tried here, the root included, and also
    // with a -2 suffix on the stamp.
    source.write("runs-a/2026-01-01T00-00-00Z/claude/summary.json", "{}");
    source.write("deep/runs-b/2026-01-01T00-00-00Z-2/codex/summary.json", "{}");
    source.write("2026-01-02T00-00-00Z/claude/summary.json", "{}");
    // Not a run folder: no stamp, or no summary in an agent folder.
    source.write("examples/x/claude/summary.json", "{}");
    source.write("plain/2026-01-01T00-00-00Z/summary.json", "{}");
    // The left-out list holds canonical paths and may name a file or a whole folder, unlike the
    // top-level names, which are empty in this call.
    const std::vector<fs::path> left_out = {fs::canonical(source.path() / "evals/prompts.csv"),
                                            fs::canonical(source.path() / ".git")};
    const testing::ScratchDir destination;
    copy_dir_tree(source.path(), destination.path(), {}, left_out);
    std::vector<std::string> copied;
    for (const SnapshotEntry& entry : take_workspace_snapshot(destination.path())) copied.push_back(entry.relative);
    EXPECT_EQ(copied, (std::vector<std::string>{"evals/notes.md", "examples/x/claude/summary.json",
                                                "plain/2026-01-01T00-00-00Z/summary.json", "refs/a.md"}));
}

}  // namespace
}  // namespace plumewise::agents::evals::isolation
