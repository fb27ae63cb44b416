/*
 * Tests reading ZIP archives at the format level: opening a file, checking an entry's local
 * header, and reading its data with size and CRC checks. Archives are built in memory by the test
 * writer, which can be told to declare false values, then written to a scratch file and opened.
 * The checks come in stages, and the tests keep them apart: `open` judges the end record and the
 * central directory, `locate_data` judges one local header, and the entry reader judges the data.
 * Each stage reports a fault as a ZipFormatError, whose text is compared.
 */
#include "plumewise/core/cache/zip_archive.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/cache/zip_entry_reader.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "zip_test_writer.hpp"

namespace plumewise::core::cache {
namespace {

using test::build_zip;
using test::ZipTestEntry;
using test::ZipTestOptions;

// A text that compresses well and crosses several 8 KiB buffers.
std::string long_text() {
    std::string text;
    // Comes to 48,890 bytes, just short of six such buffers: 70 + 720 + 8,100 + 40,000 for the
    // numbers of one to four digits.
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Every archive goes to the same test.zip, so a test works with one open archive at a time.
class ZipArchiveTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& bytes) { return scratch_.write("test.zip", bytes); }
    ZipArchive open(const std::string& bytes) { return ZipArchive::open(write(bytes)); }

    // The whole data of entry `index`, read in small pieces.
    static std::string read_entry(const ZipArchive& archive, std::size_t index) {
        // The reader takes the central directory's record together with the data position from
        // `locate_data`, so an entry with a bad local header throws here before any data is read.
        ZipEntryReader reader(archive, archive.entry(index), archive.locate_data(index));
        std::string data;
        // 1000 does not divide 8192, so the pieces do not line up with 8 KiB buffers. A read of 0
        // bytes ends the loop.
        std::array<char, 1000> buffer{};
        while (const std::size_t got = reader.read(buffer)) data.append(buffer.data(), got);
        return data;
    }

    // Catches ZipFormatError alone; an exception of another type escapes and fails the test. A
    // call that does not throw gives a text that matches none of the expected errors.
    static std::string format_error(const std::function<void()>& call) {
        try {
            call();
        } catch (const ZipFormatError& error) {
            return error.what();
        }
        return "(no error)";
    }

    testing::ScratchDir scratch_;
};

TEST_F(ZipArchiveTest, ReadsPlainZip64AndCommentedArchives) {
    const std::vector<ZipTestEntry> entries = {
        {.name = "docs/"},
        {.name = "docs/long.txt", .data = long_text(), .deflate = true},
        {.name = "stored.txt", .data = "as is"},
        {.name = "empty.txt"},
    };
    // The comment opens with the signature of an end record, so a search backwards from the end of
    // the file meets it before the real record and must not settle for it. The space after \x06 is
    // needed: the 'a' that follows is a hex digit and would otherwise become part of the escape.
    const ZipTestOptions layouts[] = {{}, {.zip64 = true}, {.comment = "\x50\x4b\x05\x06 a fake end record inside the comment"}};
    for (const ZipTestOptions& layout : layouts) {
        const ZipArchive archive = open(build_zip(entries, layout));
        // An ASSERT, because the lines below index entries up to 3.
        ASSERT_EQ(archive.entry_count(), 4u);
        EXPECT_TRUE(archive.entry(0).is_directory());
        EXPECT_FALSE(archive.entry(1).is_directory());
        EXPECT_EQ(archive.entry(1).method, kZipDeflated);
        EXPECT_EQ(archive.entry(1).uncompressed_size, long_text().size());
        // Shows that the entry really is stored compressed, so reading it back exercises
        // inflation.
        EXPECT_LT(archive.entry(1).compressed_size, long_text().size());
        EXPECT_EQ(read_entry(archive, 1), long_text());
        EXPECT_EQ(read_entry(archive, 2), "as is");
        EXPECT_EQ(read_entry(archive, 3), "");
    }
}

TEST_F(ZipArchiveTest, RefusesWhatIsNoArchive) {
    const std::string valid = build_zip({{.name = "a.txt", .data = "a"}});
    std::string lying_count = valid;
    // Without a comment the end record is the last 22 bytes, and the total count sits at its
    // offset 10, hence size - 12. Both counts are changed so that they still agree. Five entries
    // need at least 5 x 46 = 230 bytes, far more than this directory's single entry takes.
    lying_count[lying_count.size() - 12] = 5;  // total entries of the end record
    lying_count[lying_count.size() - 14] = 5;  // entries on this disk
    std::string outside = valid;
    // The offset field starts at size - 6, low byte first, so this is its second byte: 0x40 there
    // puts the directory at 16384 or beyond, in a file of far fewer bytes.
    outside[outside.size() - 5] = 0x40;  // directory offset far past the end

    struct Case {
        std::string label;
        std::string bytes;
        std::string error;
    };
    // The 100 characters of text are long enough to hold an end record, so that case gets as far
    // as the search. Cutting one byte leaves the signature in place but the record incomplete.
    const Case cases[] = {
        {"empty", "", "file is too short to be a ZIP archive"},
        {"text", std::string(100, 'x'), "end of central directory record not found"},
        {"cut end record", valid.substr(0, valid.size() - 1), "end of central directory record not found"},
        {"count lie", lying_count, "central directory is too small for its 5 entries"},
        {"offset lie", outside, "central directory lies outside the archive"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_error([&] { open(c.bytes); }), c.error) << c.label;
    }
}

TEST_F(ZipArchiveTest, ChecksLocalHeadersAgainstTheCentralDirectory) {
    // Opening succeeds although three of the four entries are bad: these faults surface only when
    // the entry concerned is located, so the good one stays usable. `local_name` changes the name
    // in the local header alone.
    const ZipArchive archive = open(build_zip({
        {.name = "good.txt", .data = "g"},
        {.name = "a.txt", .data = "a", .local_name = "b.txt"},
        {.name = "secret.txt", .data = "s", .flags = 0x0001},
        {.name = "odd.txt", .data = "o", .declared_method = 12},
    }));
    EXPECT_NO_THROW(archive.locate_data(0));
    EXPECT_EQ(format_error([&] { archive.locate_data(1); }),
              "local header of entry 1 disagrees with the central directory");
    EXPECT_EQ(format_error([&] { archive.locate_data(2); }), "entry 2 is encrypted");
    EXPECT_EQ(format_error([&] { archive.locate_data(3); }), "entry 3 uses unsupported compression method 12");
}

TEST_F(ZipArchiveTest, EntryDataMustMatchItsDeclaredSizeAndCrc) {
    const std::string text = long_text();
    const std::string deflated = test::raw_deflate(text);
    struct Case {
        std::string label;
        ZipTestEntry entry;
        std::string error;
    };
    // The overrides change what an entry declares or the bytes it stores. "abc" has the CRC-32
    // 352441c2, so declaring another value must fail. In the garbage case each bit is 1, which
    // makes the two bits of the block type 11, a value deflate reserves.
    const Case cases[] = {
        {"crc", {.name = "x", .data = "abc", .declared_crc = 0x12345678},
         "CRC-32 is 352441c2, not the 12345678 it declares"},
        {"longer", {.name = "x", .data = "abc", .declared_size = 2}, "data holds 3 bytes, not the 2 it declares"},
        {"shorter", {.name = "x", .data = text, .deflate = true, .declared_size = text.size() + 1},
         "data holds " + std::to_string(text.size()) + " bytes, not the " + std::to_string(text.size() + 1) +
             " it declares"},
        {"truncated stream",
         {.name = "x", .data = text, .deflate = true, .payload = deflated.substr(0, deflated.size() / 2)},
         "compressed data ends early"},
        {"garbage", {.name = "x", .data = "abc", .deflate = true, .payload = std::string(16, '\xff')},
         "compressed data is invalid: invalid block type"},
    };
    for (const Case& c : cases) {
        // Opened outside `format_error`, so a failure here would fail the test: the fault has to
        // show up while the entry is read.
        const ZipArchive archive = open(build_zip({c.entry}));
        EXPECT_EQ(format_error([&] { read_entry(archive, 0); }), c.error) << c.label;
    }
}

}  // namespace
}  // namespace plumewise::core::cache
