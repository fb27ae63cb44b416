#include "plumewise/foundation/files/read_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(ReadFileCapped, GivesTheContentUpToTheCapAndNothingAboveIt) {
    ScratchDir dir;
    const fs::path file = dir.write("doc", std::string(100, 'x'));
    struct Case {
        std::size_t cap;
        bool fits;
    };
    for (const Case c : {Case{100, true}, Case{1000, true}, Case{99, false}, Case{0, false}}) {
        const auto content = read_file_capped(file, c.cap);
        EXPECT_EQ(content.has_value(), c.fits) << c.cap;
        if (content) EXPECT_EQ(*content, std::string(100, 'x'));
    }
}

TEST(ReadFileCapped, StopsReadingAnEndlessDevice) {
    // /dev/zero reports size 0 and never ends: only the cap on the read itself stops it.
    EXPECT_EQ(read_file_capped("/dev/zero", 1024), std::nullopt);
}

TEST(ReadFileCapped, NamesAMissingFile) {
    ScratchDir dir;
    EXPECT_THROW(read_file_capped(dir.path() / "absent", 10), fs::filesystem_error);
}

TEST(ReadRegularFileIfExists, ReadsOnlyRegularFilesAndWaitsOnNothing) {
    ScratchDir dir;
    dir.write("empty", "");
    dir.write("doc", std::string(70 * 1024, 'x'));
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<std::string> content;
    };
    for (const Case& c : {Case{"empty", std::string()}, Case{"doc", std::string(70 * 1024, 'x')},
                          Case{"absent", std::nullopt}, Case{"folder", std::nullopt}, Case{"pipe", std::nullopt},
                          Case{"doc/below", std::nullopt}}) {
        EXPECT_EQ(read_regular_file_if_exists(dir.path() / c.name), c.content) << c.name;
    }
}

// Regular files are read at their stat size in one piece; what reports no size is read to its end.
TEST(ReadFile, GivesEveryByteWhateverSizeTheFileReports) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"small", "x\n"}, Case{"large", std::string(200 * 1024 + 7, 'y')}}) {
        const fs::path file = dir.write(c.name, c.content);
        EXPECT_EQ(read_file(file), c.content) << c.name;
        EXPECT_EQ(read_file_if_exists(file), c.content) << c.name;
    }
    EXPECT_EQ(read_file_if_exists(dir.path() / "absent"), std::nullopt);
    // A kernel file with a stat size of 0 still holds its bytes.
    const std::string command_line = read_file("/proc/self/cmdline");
    EXPECT_FALSE(command_line.empty());
    EXPECT_EQ(command_line.back(), '\0');
}

}  // namespace
}  // namespace plumewise::foundation::files
