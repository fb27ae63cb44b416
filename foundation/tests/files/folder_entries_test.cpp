/*
 * Fills a scratch folder with 1500 files, a subfolder and a symlink, then lists it through an open
 * descriptor. The same folder serves three checks in turn: a full listing, one with a limit, and a
 * listing of something that is no folder.
 */
#include "plumewise/foundation/files/folder_entries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;

// More names than one read of the kernel's listing holds, each with its type, "." and ".." left out.
TEST(FolderEntries, ListsEveryEntryWithItsTypeAcrossReads) {
    const testing::ScratchDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        expected.push_back("a-file-with-a-rather-long-name-" + std::to_string(i));
        dir.write(expected.back(), "x");
    }
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("sub", dir.path() / "link");
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(read_folder_entries(folder.get(), entries));

    std::vector<std::string> files;
    for (const FolderEntry& entry : entries) {
        // DT_UNKNOWN passes too, since some file systems leave the entry type out of the listing.
        if (entry.name == "sub") EXPECT_TRUE(entry.type == DT_DIR || entry.type == DT_UNKNOWN);
        if (entry.name == "link") EXPECT_TRUE(entry.type == DT_LNK || entry.type == DT_UNKNOWN);
        if (entry.name != "sub" && entry.name != "link") files.push_back(entry.name);
    }
    // 1500 files plus "sub" and "link" make 1502; a listed "." or ".." would raise the count.
    EXPECT_EQ(entries.size(), expected.size() + 2);
    // A listing comes in no promised order, so both sides are sorted before they are compared.
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);

    // A reader that wants ten at most stops after the read that passed them.
    const UniqueFd again(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<FolderEntry> few;
    ASSERT_FALSE(read_folder_entries(again.get(), few, 10));
    // The limit does not cut the list to size: more than 10 entries come back, yet fewer than all
    // 1502.
    EXPECT_GT(few.size(), 10U);
    EXPECT_LT(few.size(), entries.size());

    // Not a folder: the failure, nothing listed.
    const UniqueFd file(::open((dir.path() / expected.front()).c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<FolderEntry> none;
    EXPECT_EQ(read_folder_entries(file.get(), none), std::errc::not_a_directory);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace plumewise::foundation::files
