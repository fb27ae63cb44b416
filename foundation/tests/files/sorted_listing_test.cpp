#include "plumewise/foundation/files/sorted_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<fs::directory_entry>& entries) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : entries) found.push_back(entry.path().filename().string());
    return found;
}

TEST(SortedEntries, ListsNamesInByteOrder) {
    const testing::ScratchDir dir;
    // Upper case, punctuation and a multi-byte name sort by their bytes, not by any locale.
    for (const char* name : {"gamma", "\xc3\xa9t\xc3\xa9", "beta", "Beta", "_x", "alpha"}) {
        dir.write(std::string(name) + "/SKILL.md", "x");
    }
    dir.write("alpha.md", "x");
    std::error_code error;
    EXPECT_EQ(names(sorted_entries(dir.path(), error)),
              (std::vector<std::string>{"Beta", "_x", "alpha", "alpha.md", "beta", "gamma", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_FALSE(error);
}

TEST(SortedEntries, AFolderThatCannotBeListedSetsTheError) {
    const testing::ScratchDir dir;
    std::error_code error;
    EXPECT_TRUE(sorted_entries(dir.path() / "absent", error).empty());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace plumewise::foundation::files
