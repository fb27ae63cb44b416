/*
 * Checks file reading with a size cap, where links, devices, pipes and folders must be refused or
 * followed as asked. One set of readers throws a service error for a refusal, while
 * read_file_within reports an oversized file through its result. Links to /dev/zero stand for
 * input that never ends.
 */
#include "plumewise/core/model/read_text_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"
#include "service_error_text.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;

TEST(ReadOutsideFile, ReadsOnlyPlainFilesWithinTheCap) {
    testing::ScratchDir dir;
    const fs::path file = dir.write("SKILL.md", "12345");
    fs::create_symlink(file, dir.path() / "link");
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that did this
    // would hang here.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const std::string at = dir.path().string() + "/";

    // The cap is inclusive: five bytes pass with a cap of 5 and are refused with 4. The call
    // without options follows the link.
    EXPECT_EQ(read_outside_file(file, OutsideLinks::Refuse, 5), "12345");
    EXPECT_EQ(read_outside_file(dir.path() / "link"), "12345");
    // A caller that has just seen a regular file there keeps the cap's refusal.
    EXPECT_EQ(read_outside_regular_file(file, 5), "12345");
    EXPECT_EQ(service_error_text([&] { read_outside_regular_file(file, 4); }),
              "IO error: refusing to read " + at + "SKILL.md: larger than 4 bytes");
    struct Case {
        std::string name;
        OutsideLinks links;
        std::size_t cap;
        std::string error;
    };
    // An empty name appended to the folder leaves a trailing slash, so that row asks to read the
    // folder itself.
    const Case cases[] = {
        {"SKILL.md", OutsideLinks::Refuse, 4, "IO error: refusing to read " + at + "SKILL.md: larger than 4 bytes"},
        {"link", OutsideLinks::Refuse, 10, "IO error: refusing to read symlink: " + at + "link"},
        {"zero", OutsideLinks::Follow, 10, "IO error: refusing to read non-regular file: " + at + "zero"},
        {"fifo", OutsideLinks::Follow, 10, "IO error: refusing to read non-regular file: " + at + "fifo"},
        {"", OutsideLinks::Follow, 10, "IO error: refusing to read non-regular file: " + at},
        {"absent", OutsideLinks::Follow, 10, "IO error: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service_error_text([&] { read_outside_file(dir.path() / c.name, c.links, c.cap); }), c.error) << c.name;
    }
}

TEST(ReadFileWithin, TakesTheReportedSizeFirstAndCapsTheReadToo) {
    testing::ScratchDir dir;
    dir.write("SKILL.md", "12345");
    // A device reports no size: only the capped read finds it too large.
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    struct Case {
        std::string name;
        std::uintmax_t cap;
        std::optional<std::string> text;
        std::uintmax_t size;
    };
    // A file over the cap yields no text but its full size, 5. For the device the size is 9, one
    // byte past the cap of 8, which is enough to know it is too large.
    const Case cases[] = {
        {"SKILL.md", 5, "12345", 5},
        {"SKILL.md", 4, std::nullopt, 5},
        {"zero", 8, std::nullopt, 9},
    };
    for (const Case& c : cases) {
        const CappedRead read = read_file_within(dir.path() / c.name, c.cap);
        EXPECT_EQ(read.text, c.text) << c.name << " " << c.cap;
        EXPECT_EQ(read.size, c.size) << c.name << " " << c.cap;
    }
}

TEST(ReadFileWithin, ASizeThatCannotBeLookedUpIsNoReadFailure) {
    testing::ScratchDir dir;
    try {
        read_file_within(dir.path() / "absent", 10);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error&) {
        ADD_FAILURE() << "reported as a read failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace plumewise::core::model
