/*
 * Tests extracting a ZIP archive into an existing folder: what gets written, which archives are
 * refused, and what is left after a failure. Each test builds an archive, extracts it into `dest`
 * inside a scratch folder, and compares the error text and a snapshot of the resulting tree. Two
 * passes show in the expectations: the first judges file entries before anything is written, the
 * second writes and checks names, links and actual data. When extraction fails, the destination
 * must be as it was before, and nothing may appear beside it.
 */
#include "plumewise/core/cache/zip_extract.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../model/service_error_text.hpp"
#include "cache/zip_extraction_limits.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "zip_test_writer.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using testing::tree_snapshot;
using test::build_zip;
using test::ZipTestEntry;
using Tree = std::map<std::string, std::string>;

// Ten of these make 10485760, the per-entry limit quoted in the messages.
constexpr std::uint64_t kMiB = 1024 * 1024;

// An archive file and an empty destination beside it, in one scratch folder, so that a test can
// see anything written outside the destination.
class ZipExtractTest : public ::testing::Test {
protected:
    ZipExtractTest() { fs::create_directory(dest_); }

    // Each call replaces the same archive.zip, the name that `outside` leaves out.
    fs::path archive(const std::vector<ZipTestEntry>& entries) {
        return scratch_.write("archive.zip", build_zip(entries));
    }
    // Returns the text of the ServiceError, or "(no error)" on success. The archive is written
    // before the guarded call, so only the extraction itself is judged.
    std::string extract(const std::vector<ZipTestEntry>& entries) {
        const fs::path path = archive(entries);
        return service_error_text([&] { extract_zip_safely(path, dest_); });
    }
    // Takes the limits as a parameter, so a test can reach the total budget with a few bytes
    // instead of a huge archive.
    std::string extract_within(const std::vector<ZipTestEntry>& entries, const ZipExtractionLimits& limits) {
        const fs::path path = archive(entries);
        return service_error_text([&] { extract_zip_within_limits(path, dest_, limits); });
    }
    Tree extracted() const { return tree_snapshot(dest_); }
    // Everything in the scratch folder but the archive and the destination.
    Tree outside() const {
        Tree tree = tree_snapshot(scratch_.path());
        // Matches "dest/" with its slash, so a stray sibling such as "dest2" would still be
        // reported.
        std::erase_if(tree, [](const auto& item) {
            return item.first == "archive.zip" || item.first == "dest" || item.first.starts_with("dest/");
        });
        return tree;
    }

    testing::ScratchDir scratch_;
    // Must stay declared after `scratch_`, because members are initialized in order of declaration
    // and this one calls `scratch_.path()`.
    const fs::path dest_ = scratch_.path() / "dest";
};

TEST_F(ZipExtractTest, WritesFilesAndFoldersBelowTheDestination) {
    EXPECT_EQ(extract({
                  {.name = "skill/"},
                  {.name = "skill/SKILL.md", .data = "# Skill\n", .deflate = true},
                  {.name = "skill\\scripts\\run.sh", .data = "echo hi\n"},
                  {.name = "skill/tmp/../notes.txt", .data = "notes"},
                  {.name = "./empty/"},
                  {.name = "caf\xc3\xa9.txt", .data = "utf-8 name", .flags = 0x0800},
              }),
              "(no error)");
    // Compares the whole tree, so extra paths fail as well: skill/tmp must not appear, since
    // "tmp/.." cancels out before anything is created. skill/scripts has no entry of its own and
    // comes from the path of run.sh.
    EXPECT_EQ(extracted(), (Tree{
                               {"caf\xc3\xa9.txt", "utf-8 name"},
                               {"empty", "<dir>"},
                               {"skill", "<dir>"},
                               {"skill/SKILL.md", "# Skill\n"},
                               {"skill/notes.txt", "notes"},
                               {"skill/scripts", "<dir>"},
                               {"skill/scripts/run.sh", "echo hi\n"},
                           }));
}

TEST_F(ZipExtractTest, RefusesArchivesOverALimitAndEntriesThatLieOrRepeat) {
    // One file followed by count - 1 copies of the same folder entry, which are cheap and may
    // repeat. `count` must be at least 1, because `front` needs an element.
    const auto files = [](std::size_t count) {
        std::vector<ZipTestEntry> entries(count, ZipTestEntry{.name = "d/"});
        entries.front() = {.name = "d/file.txt", .data = "x"};
        return entries;
    };
    const std::string zeros(1000, '\0');
    // Run-length deflate stores 1000 zeros in 10 bytes. Padding past the stream's end sets the
    // compressed size the ratio sees; cutting it short is fine where the first pass refuses.
    const auto compressed_to = [&](std::size_t size) {
        // The ratio is the declared size divided by the compressed size: 1000 / 10 = 100 is still
        // allowed, while 1000 / 9 gives 111 and is refused.
        std::string payload = test::raw_deflate(zeros, Z_RLE);
        payload.resize(size, '\0');
        return std::vector<ZipTestEntry>{{.name = "z.bin", .data = zeros, .deflate = true, .payload = payload}};
    };
    struct Case {
        std::string label;
        std::vector<ZipTestEntry> entries;
        std::string error;
    };
    // The limits are inclusive: exactly 10000 entries, 10 MiB and ratio 100 pass. For the 30 MiB
    // of zeros the ratio sees only the declared single byte, so that entry is caught by its actual
    // data. Duplicates are compared after normalizing, so "d\x\..\.\a.txt" collides with
    // "d/a.txt", and the message quotes both spellings. The rule covers file entries only; a
    // folder and a file may share a name.
    const Case cases[] = {
        {"10000 entries", files(10000), "(no error)"},
        {"10001 entries", files(10001), "Validation error: ZIP archive has too many entries (10001 > 10000 limit)"},
        {"10 MiB", {{.name = "big.bin", .data = std::string(10 * kMiB, 'b')}}, "(no error)"},
        {"10 MiB and a byte",
         {{.name = "ok.txt", .data = "ok"}, {.name = "big.bin", .data = "b", .declared_size = 10 * kMiB + 1}},
         "Validation error: ZIP entry 'big.bin' declares size 10485761 bytes exceeding per-entry limit 10485760"},
        {"ratio 100", compressed_to(10), "(no error)"},
        {"ratio 111", compressed_to(9),
         "Validation error: ZIP entry 'z.bin' has compression ratio 111 exceeding limit 100 (possible ZIP bomb)"},
        {"compressed size 0", {{.name = "empty.txt"}}, "(no error)"},
        // Within every limit, but the data goes on past what the entry declares.
        {"inflates past its size", {{.name = "lie.bin", .data = std::string(30 * kMiB, '\0'), .deflate = true, .declared_size = 1}},
         "Validation error: ZIP entry 'lie.bin' inflates past its declared size of 1 bytes"},
        {"one byte past its size", {{.name = "ok.txt", .data = "ok"}, {.name = "lie.txt", .data = std::string(100, 'x'), .deflate = true, .declared_size = 3}},
         "Validation error: ZIP entry 'lie.txt' inflates past its declared size of 3 bytes"},
        {"one path twice", {{.name = "twice.txt", .data = "first"}, {.name = "twice.txt", .data = "second"}},
         "Validation error: ZIP archive holds two file entries for 'twice.txt': 'twice.txt' and 'twice.txt'"},
        {"one path spelled twice", {{.name = "d/a.txt", .data = "first"}, {.name = "d\\x\\..\\.\\a.txt", .data = "second"}},
         "Validation error: ZIP archive holds two file entries for 'd/a.txt': 'd/a.txt' and 'd\\x\\..\\.\\a.txt'"},
        {"a folder and a file of one name", {{.name = "d/"}, {.name = "d", .data = "x"}, {.name = "e", .data = "y"}}, "(no error)"},
    };
    for (const Case& c : cases) {
        // Accepted cases leave files behind, so each case starts with a fresh destination.
        fs::remove_all(dest_);
        fs::create_directory(dest_);
        const std::string error = extract(c.entries);
        EXPECT_EQ(error, c.error) << c.label;
        if (error != "(no error)") {
            // In several cases a good ok.txt precedes the bad entry, so an empty tree also shows
            // that this file was not left behind.
            EXPECT_EQ(extracted(), Tree{}) << c.label << ": refused before writing";
        }
    }
}

TEST_F(ZipExtractTest, DirectoryEntriesAreCheckedOnlyWhileExtracting) {
    // The directory's bad name would fail first if the first pass looked at it.
    EXPECT_EQ(extract({
                  {.name = "bad\xff/", .flags = 0x0800},
                  {.name = "big.bin", .declared_size = 10 * kMiB + 1},
              }),
              "Validation error: ZIP entry 'big.bin' declares size 10485761 bytes exceeding per-entry limit 10485760");
    // The folder's name climbs out but is not looked at in the first pass, so the error comes up
    // only during extraction, after a.txt.
    EXPECT_EQ(extract({{.name = "a.txt", .data = "a"}, {.name = "../d/"}}),
              "Validation error: Path traversal attempt detected in ZIP entry: '../d/'");
}

TEST_F(ZipExtractTest, StopsOneBytePastTheTotalBudget) {
    // Honest sizes within the per-entry limit that add up to more than the total.
    const ZipExtractionLimits small{.max_total_size = 100};
    // 60 + 40 is exactly 100, and reaching the budget is allowed.
    EXPECT_EQ(extract_within({{.name = "a", .data = std::string(60, 'a')}, {.name = "b", .data = std::string(40, 'b')}},
                             small),
              "(no error)");
    // Files from the first run would count as existing paths and be left alone, so the second run
    // needs an empty destination.
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    // 60 + 41 = 101 is one byte over. The message names 'b', the entry being written when the
    // budget runs out, although its own size is well within the per-entry limit.
    EXPECT_EQ(extract_within({{.name = "a", .data = std::string(60, 'a')}, {.name = "b", .data = std::string(41, 'b')}},
                             small),
              "Validation error: ZIP extraction exceeds total uncompressed limit of 100 bytes (decompression bomb) at "
              "entry 'b'");
}

TEST_F(ZipExtractTest, RefusesNamesThatLeaveTheDestination) {
    // Messages for climbing names end right after the quoted name, while those for anchored names
    // go on with the text below. Both quote the name as stored, before normalizing.
    const std::string climbs = "Validation error: Path traversal attempt detected in ZIP entry: '";
    const std::string anchored = "' would resolve outside extraction directory";
    struct Case {
        std::string name;
        std::string error;
    };
    // Drive letters and server paths are refused whatever platform the test runs on, and "c:x.txt"
    // counts as anchored even without a separator after the colon.
    const Case cases[] = {
        {"../x", climbs + "../x'"},
        {"a/../../x", climbs + "a/../../x'"},
        {"..\\x", climbs + "..\\x'"},
        {"/etc/passwd", climbs + "/etc/passwd" + anchored},
        {"\\abs.txt", climbs + "\\abs.txt" + anchored},
        {"C:\\x.txt", climbs + "C:\\x.txt" + anchored},
        {"c:x.txt", climbs + "c:x.txt" + anchored},
        {"\\\\server\\share\\x.txt", climbs + "\\\\server\\share\\x.txt" + anchored},
    };
    for (const Case& c : cases) {
        // An entry written before the bad one is removed again.
        EXPECT_EQ(extract({{.name = "ok/first.txt", .data = "first"}, {.name = c.name, .data = "x"}}), c.error);
        EXPECT_EQ(extracted(), Tree{}) << c.name;
        // From `dest`, "../x" would land in the scratch folder itself, where `outside` would list
        // it.
        EXPECT_EQ(outside(), Tree{}) << c.name;
    }
}

// An entry whose Unix mode marks it as a symlink becomes a regular file that holds the link's
// target as its text. A file that already exists keeps its content, and skipping it is not
// reported as an error.
TEST_F(ZipExtractTest, WritesNoLinksAndLeavesExistingPathsAlone) {
    scratch_.write("dest/kept.txt", "mine");
    EXPECT_EQ(extract({
                  {.name = "link", .data = "/etc/passwd", .unix_mode = 0120777},
                  {.name = "kept.txt", .data = "theirs"},
              }),
              "(no error)");
    EXPECT_EQ(extracted(), (Tree{{"kept.txt", "mine"}, {"link", "/etc/passwd"}}));
}

TEST_F(ZipExtractTest, RefusesLinksInTheDestinationThatLeadOutside) {
    // Lies beside the destination and stands for a folder that extraction must not reach. It is
    // checked directly below, for every case.
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, dest_ / "out");
    fs::create_symlink(elsewhere / "missing", dest_ / "dangling");
    // The destination already holds the two links, so "unchanged" means equal to this snapshot,
    // not empty.
    const Tree before = extracted();

    const std::string prefix = "Validation error: Path traversal attempt detected ";
    struct Case {
        std::string name;
        std::string error;
    };
    // The error depends on which part meets the link. A name that itself resolves outside is
    // reported as such, a file below the link is refused for its parent directory, and a dangling
    // link used as the name cannot be resolved and gives an IO error. The cases with "sub" also
    // show that no folder is created through the link.
    const Case cases[] = {
        {"out", prefix + "in ZIP entry: 'out' resolves outside extraction directory"},
        {"out/", prefix + "in ZIP entry: 'out/' resolves outside extraction directory"},
        {"out/sub/", prefix + "in ZIP entry: 'out/sub/' resolves outside extraction directory"},
        {"out/new.txt", prefix + "in parent directory for ZIP entry: 'out/new.txt'"},
        {"out/sub/new.txt", prefix + "in parent directory for ZIP entry: 'out/sub/new.txt'"},
        {"dangling", "IO error: Failed to resolve path for ZIP entry: No such file or directory"},
        {"dangling/new.txt", prefix + "in parent directory for ZIP entry: 'dangling/new.txt'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract({{.name = c.name, .data = "x"}}), c.error);
        EXPECT_EQ(extracted(), before) << c.name;
        EXPECT_EQ(tree_snapshot(elsewhere), Tree{}) << c.name;
    }
}

TEST_F(ZipExtractTest, FollowsLinksThatStayInside) {
    fs::create_directory(dest_ / "real");
    fs::create_directory_symlink("real", dest_ / "alias");
    EXPECT_EQ(extract({{.name = "alias/f.txt", .data = "via alias"}}), "(no error)");
    // Read through the real folder, to show that the file landed behind the link and that the link
    // was not replaced by a new folder.
    EXPECT_EQ(testing::read_file(dest_ / "real/f.txt"), "via alias");
}

TEST_F(ZipExtractTest, CorruptDataRemovesWhatWasWritten) {
    // A folder that exists before extraction, to tell apart what cleanup must keep from what it
    // must remove.
    scratch_.write("dest/old/kept.txt", "old");
    // The fault comes last, when two files and the folder fresh are already there. A CRC can be
    // judged only after all of an entry's data has been read, so the first pass cannot catch it.
    EXPECT_EQ(extract({
                  {.name = "old/new.txt", .data = "new"},
                  {.name = "fresh/a.txt", .data = "a"},
                  {.name = "fresh/b.txt", .data = "abc", .declared_crc = 0x12345678},
              }),
              "IO error: ZIP entry 'fresh/b.txt' is corrupt: CRC-32 is 352441c2, not the 12345678 it declares");
    // Both new files and the folder created for them are gone, while old stays because it was
    // there before, along with its own file.
    EXPECT_EQ(extracted(), (Tree{{"old", "<dir>"}, {"old/kept.txt", "old"}}));
}

// The prefix tells the failures apart: an unusable archive is a validation error, whereas a
// missing archive or destination is an IO error.
TEST_F(ZipExtractTest, ReportsUnreadableArchivesAndDestinations) {
    const fs::path garbage = scratch_.write("garbage.zip", std::string(64, 'x'));
    EXPECT_EQ(service_error_text([&] { extract_zip_safely(garbage, dest_); }),
              "Validation error: Invalid ZIP file: end of central directory record not found");
    EXPECT_EQ(service_error_text([&] { extract_zip_safely(scratch_.path() / "absent.zip", dest_); }),
              "IO error: No such file or directory");
    // A sound archive, so that the missing destination is the only possible cause of the error.
    const fs::path good = archive({{.name = "a.txt", .data = "a"}});
    EXPECT_EQ(service_error_text([&] { extract_zip_safely(good, scratch_.path() / "absent"); }),
              "IO error: Failed to canonicalize destination: No such file or directory");
    EXPECT_EQ(extract({{.name = "a.txt", .data = "a", .local_name = "b.txt"}}),
              "Validation error: Failed to read ZIP entry: local header of entry 0 disagrees with the central "
              "directory");
}

// Every prefix of an archive and every single flipped byte: a clear error or a clean result,
// never a crash, and never a byte outside the destination or a half-written destination.
TEST_F(ZipExtractTest, SurvivesTruncatedAndCorruptedArchives) {
    // Mixes a folder, a deflated file and a stored file, so that the damage reaches each kind of
    // entry.
    const std::string valid = build_zip({
        {.name = "dir/"},
        {.name = "dir/text.txt", .data = "some text that deflates some text that deflates", .deflate = true},
        {.name = "stored.bin", .data = "stored bytes"},
    });
    std::vector<std::string> variants;
    // Stops short of the full size, so the intact archive is not among the variants.
    for (std::size_t size = 0; size < valid.size(); ++size) variants.push_back(valid.substr(0, size));
    for (std::size_t at = 0; at < valid.size(); ++at) {
        std::string flipped = valid;
        // XOR with a nonzero value changes the byte whatever it was, so each variant differs from
        // the valid archive in exactly one place.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        variants.push_back(flipped);
    }
    const fs::path path = scratch_.path() / "archive.zip";
    for (const std::string& bytes : variants) {
        fs::remove_all(dest_);
        fs::create_directory(dest_);
        scratch_.write("archive.zip", bytes);
        // Success is accepted too, since some damage may go unnoticed. Only ServiceError is
        // caught; an exception of another type would end the test as a failure.
        try {
            extract_zip_safely(path, dest_);
        } catch (const ServiceError&) {
            // A refused archive must leave nothing, even if the damage shows up after earlier
            // entries were written.
            EXPECT_EQ(extracted(), Tree{});
        }
        // Checked after success and failure alike, because a damaged name could point elsewhere in
        // an archive that is otherwise accepted.
        EXPECT_EQ(outside(), Tree{});
    }
}

}  // namespace
}  // namespace plumewise::core::cache
