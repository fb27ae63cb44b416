/*
 * Tests the two steps that turn a raw ZIP entry name into a usable path. Decoding reads the name
 * as UTF-8 or code page 437 according to the entry's flag and rejects malformed names; normalizing
 * resolves dots and separators and reports whether the name was anchored. Normalizing is tested on
 * plain strings, decoding on archives built for the purpose.
 */
#include "plumewise/core/cache/zip_entry_name.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "zip_test_writer.hpp"

namespace plumewise::core::cache {
namespace {

using core::test::service_error_text;
using test::build_zip;
using test::ZipTestEntry;

TEST(NormalizeZipEntryPath, AppliesDotsSeparatorsAndAnchors) {
    struct Case {
        std::string name;
        bool anchored;
        std::string relative;
    };
    // A name that climbs above its start ends up unanchored with nothing left, even if more
    // follows: "a/../../x" enters a, leaves it, then climbs out, and the x is dropped. "/.."
    // climbs out as well and loses its anchor, while "/a/.." only returns to the root and keeps
    // it.
    const Case cases[] = {
        {"a/b.txt", false, "a/b.txt"},
        {"a/../b", false, "b"},
        {"./a/./b/", false, "a/b"},
        {"a//b", false, "a/b"},
        {"a\\b\\c.txt", false, "a/b/c.txt"},
        {"dir/C:x", false, "dir/C:x"},  // a drive letter counts only at the start
        {"../x", false, ""},
        {"a/../../x", false, ""},
        {"..\\x", false, ""},
        {"/..", false, ""},
        {"", false, ""},
        {"/etc/passwd", true, "etc/passwd"},
        {"\\temp\\x", true, "temp/x"},
        {"\\\\server\\share\\x", true, "server/share/x"},
        {"C:\\Windows\\x", true, "Windows/x"},
        {"c:x", true, "x"},
        {"C:", true, ""},
        {"/a/..", true, ""},
    };
    for (const Case& c : cases) {
        const ZipEntryPath path = normalize_zip_entry_path(c.name);
        EXPECT_EQ(path.anchored, c.anchored) << c.name;
        EXPECT_EQ(path.relative.generic_string(), c.relative) << c.name;
    }
    // `empty` means more than having no relative part: "/" has none either, but it is anchored and
    // so does not count as empty.
    EXPECT_TRUE(normalize_zip_entry_path("a/../..").empty());
    EXPECT_FALSE(normalize_zip_entry_path("/").empty());
}

class ZipEntryNameChecked : public ::testing::Test {
protected:
    ZipArchive archive_of(const std::vector<ZipTestEntry>& entries) {
        return ZipArchive::open(scratch_.write("names.zip", build_zip(entries)));
    }

    testing::ScratchDir scratch_;
};

TEST_F(ZipEntryNameChecked, DecodesUtf8WhenFlaggedElseCodePage437) {
    // The second name has no flag, so its bytes go through the code page: 0x82 becomes é, 0xe1
    // becomes ß and 0xff a no-break space. ASCII names read the same either way.
    const ZipArchive archive = archive_of({
        {.name = "caf\xc3\xa9/\xc3\x9f.txt", .flags = 0x0800},
        {.name = "caf\x82 \xe1\xff.txt"},
        {.name = "plain.txt"},
    });
    EXPECT_EQ(zip_entry_name_checked(archive, 0), "caf\xc3\xa9/\xc3\x9f.txt");
    EXPECT_EQ(zip_entry_name_checked(archive, 1), "caf\xc3\xa9 \xc3\x9f\xc2\xa0.txt");
    EXPECT_EQ(zip_entry_name_checked(archive, 2), "plain.txt");
}

TEST_F(ZipEntryNameChecked, RefusesMalformedUtf8AndNul) {
    // Only a flagged name can be malformed, since the test above decodes an unflagged \xff. The
    // explicit length 8 keeps the bytes after the NUL, where a plain literal would end at "cut".
    // The archive still opens, and each bad name is reported by its index.
    const ZipArchive archive = archive_of({
        {.name = "ok.txt"},
        {.name = "bad\xff.txt", .flags = 0x0800},
        {.name = std::string("cut\0.txt", 8)},
    });
    EXPECT_EQ(service_error_text([&] { zip_entry_name_checked(archive, 1); }),
              "Validation error: Invalid ZIP entry name at index 1: the name is marked as UTF-8 but is not valid UTF-8");
    EXPECT_EQ(service_error_text([&] { zip_entry_name_checked(archive, 2); }),
              "Validation error: Invalid ZIP entry name at index 2: the name contains a NUL character");
}

}  // namespace
}  // namespace plumewise::core::cache
