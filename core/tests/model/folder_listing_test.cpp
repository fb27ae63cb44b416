#include "plumewise/core/model/folder_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Every entry of `listed` as "path type", sorted (the file system's order is its own); a folder
// that was not entered is marked so, a failure shows as "path !message".
void describe_listing(const ListedFolder& listed, const std::string& prefix, std::vector<std::string>& lines) {
    if (listed.failure) lines.push_back(prefix + " !" + listed.failure.message());
    for (const ListedEntry& entry : listed.entries) {
        const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.failure) {
            lines.push_back(path + " !" + entry.failure.message());
            continue;
        }
        static const std::map<fs::file_type, std::string> kTypes = {{fs::file_type::directory, "folder"},
                                                                    {fs::file_type::regular, "file"},
                                                                    {fs::file_type::symlink, "link"},
                                                                    {fs::file_type::fifo, "fifo"}};
        lines.push_back(path + " " + kTypes.at(entry.type) +
                        (entry.type == fs::file_type::directory && !entry.below ? " (not entered)" : ""));
        if (entry.below) describe_listing(*entry.below, path, lines);
    }
}

std::vector<std::string> described(const ListedFolder& listed) {
    std::vector<std::string> lines;
    describe_listing(listed, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool not_hidden(std::string_view name) { return !name.starts_with('.'); }

std::string signature_text(const foundation::files::StatSignature& signature) {
    return std::to_string(signature.size) + " " + std::to_string(signature.mtime_ns) + " " +
           std::to_string(signature.ctime_ns) + " " + std::to_string(signature.inode);
}

// described() with every signature and stat the listing holds.
void describe_stats(const ListedFolder& listed, const std::string& prefix, std::vector<std::string>& lines) {
    lines.push_back(prefix + "/ " + (listed.signature ? signature_text(*listed.signature) : "unsigned"));
    for (const ListedEntry& entry : listed.entries) {
        const std::string path = prefix + "/" + entry.name;
        if (entry.stat) lines.push_back(path + " " + signature_text(entry.stat->signature));
        if (entry.below) describe_stats(*entry.below, path, lines);
    }
}

std::vector<std::string> described_with_stats(const ListedFolder& listed) {
    std::vector<std::string> lines = described(listed);
    describe_stats(listed, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(FolderListing, ListsEachEntryWithItsOwnTypeAndEntersTheAcceptedFolders) {
    ScratchDir dir;
    dir.write("a/file", "x");
    dir.write("a/b/c", "x");
    dir.write(".hidden/inner/x", "x");
    dir.write(".env", "x");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "folder-link");
    fs::create_symlink(dir.path() / "a/file", dir.path() / "a/file-link");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(described(list_folder_tree(dir.path().native(), not_hidden)),
              (std::vector<std::string>{".env file", ".hidden folder (not entered)", "a folder", "a/b folder",
                                        "a/b/c file", "a/file file", "a/file-link link", "folder-link link",
                                        "pipe fifo"}));
    // A root given through a link is listed as the folder it leads to.
    EXPECT_EQ(described(list_folder_tree((dir.path() / "folder-link").native(), not_hidden)),
              (std::vector<std::string>{"b folder", "b/c file", "file file", "file-link link"}));
}

TEST(FolderListing, RecordsEachFailureWhereItHappenedAndListsTheRest) {
    ScratchDir dir;
    EXPECT_EQ(described(list_folder_tree((dir.path() / "missing").native(), not_hidden)),
              std::vector<std::string>{" !No such file or directory"});
    EXPECT_EQ(described(list_folder_tree(dir.write("file", "x").native(), not_hidden)),
              std::vector<std::string>{" !Not a directory"});

    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    dir.write("locked/x", "x");
    dir.write("open/y", "y");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    const ListedFolder listed = list_folder_tree(dir.path().native(), not_hidden);
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    EXPECT_EQ(described(listed), (std::vector<std::string>{"file file", "locked !Permission denied", "locked folder",
                                                           "open folder", "open/y file"}));
}

// A walk that takes stats holds each regular file's as a stat of its own gives it, and no other
// entry's, so that later readers of the same files need not look at them again.
TEST(FolderListing, TakesTheStatOfEachRegularFileWhenAsked) {
    ScratchDir dir;
    dir.write("SKILL.md", "x");
    dir.write("references/notes.md", "notes");
    dir.write(".hidden/inner", "x");
    fs::create_symlink("SKILL.md", dir.path() / "link");
    const std::int64_t before = foundation::files::signature_clock_now();

    const ListedFolder listed = list_folder_tree(dir.path().native(), not_hidden, FileStats::Take);

    EXPECT_GE(listed.taken_at_ns, before);
    struct stat own {};
    ASSERT_EQ(::stat(dir.path().c_str(), &own), 0);
    EXPECT_EQ(listed.signature, foundation::files::stat_signature(own));
    const auto stat_of = [&](const ListedFolder& folder, std::string_view name) {
        const ListedEntry* entry = find_entry(folder, name);
        EXPECT_NE(entry, nullptr) << name;
        return entry ? entry->stat : std::nullopt;
    };
    const struct {
        const ListedFolder* folder;
        const char* name;
        const char* path;
    } files[] = {{&listed, "SKILL.md", "SKILL.md"},
                 {find_entry(listed, "references")->below.get(), "notes.md", "references/notes.md"}};
    for (const auto& [folder, name, path] : files) {
        const std::optional<ListedFileStat> taken = stat_of(*folder, name);
        ASSERT_TRUE(taken) << path;
        EXPECT_EQ(taken->signature, foundation::files::stat_signature_at(AT_FDCWD, (dir.path() / path).c_str())) << path;
    }
    for (const char* other : {"references", ".hidden", "link"}) EXPECT_FALSE(stat_of(listed, other)) << other;
    EXPECT_EQ(find_entry(listed, "missing"), nullptr);

    const ListedFolder unstatted = list_folder_tree(dir.path().native(), not_hidden);
    EXPECT_FALSE(stat_of(unstatted, "SKILL.md"));
}

// A listing told from the tree's recorded signatures is the listing a walk takes, whatever
// changed since the record: a changed folder's times moved, so it is listed, and every file's
// stat is taken now.
TEST(FolderListing, AListingToldFromARecordIsTheWalksWhateverChanged) {
    struct Case {
        std::string label;
        std::function<void(const ScratchDir&)> change;
    };
    const auto remove = [](const char* relative) {
        return [relative](const ScratchDir& dir) { fs::remove_all(dir.path() / relative); };
    };
    const auto write = [](const char* relative) {
        return [relative](const ScratchDir& dir) { dir.write(relative, "new"); };
    };
    const std::vector<Case> cases = {
        {"nothing", [](const ScratchDir&) {}},
        {"a file edited, its time put back",
         [](const ScratchDir& dir) { testing::rewrite_keeping_modification_time(dir.path() / "references/notes.md", "bbbb"); }},
        {"a file added to the top folder", write("added.md")},
        {"a file added to a subfolder", write("references/added.md")},
        {"a file removed from a subfolder", remove("references/notes.md")},
        {"a file renamed in a subfolder",
         [](const ScratchDir& dir) { fs::rename(dir.path() / "references/notes.md", dir.path() / "references/moved.md"); }},
        {"a subfolder added", write("scripts/run.sh")},
        {"a subfolder removed", remove("references")},
        {"a subfolder put in a file's place",
         [](const ScratchDir& dir) {
             fs::remove(dir.path() / "SKILL.md");
             dir.write("SKILL.md/inner", "x");
         }},
        {"a folder the walk does not enter changed", write(".hidden/added")},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("SKILL.md", "x");
        dir.write("references/notes.md", "aaaa");
        dir.write("references/deep/guide.md", "g");
        dir.write(".hidden/inner", "x");
        testing::set_modification_times(dir.path(), testing::long_ago());
        std::optional<TreeSignatures> recorded;
        {
            // The record taken as if a while after the files were written: none of them is racy.
            const foundation::files::SignatureClockAhead settled(10'000'000'000);
            recorded = take_tree_signatures(dir.path(), FolderSignatures::Take);
        }
        ASSERT_TRUE(recorded) << c.label;
        c.change(dir);

        const ListedFolder told = list_folder_tree(dir.path().native(), not_hidden, *recorded);
        const ListedFolder walked = list_folder_tree(dir.path().native(), not_hidden, FileStats::Take);
        EXPECT_EQ(described_with_stats(told), described_with_stats(walked)) << c.label;
    }
}

// The record stands for a folder's listing only while the folder's signature is the recorded
// one and was taken clear of the folder's last change; a record of another tree, or one without
// its folders (as written before folders were signed), lists every folder.
TEST(FolderListing, ARecordStandsForAFolderOnlyWhileItsSignatureHoldsUnracy) {
    ScratchDir dir;
    dir.write("SKILL.md", "x");
    dir.write("references/notes.md", "aaaa");
    testing::set_modification_times(dir.path(), testing::long_ago());
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const std::optional<TreeSignatures> before = take_tree_signatures(dir.path(), FolderSignatures::Take);
    dir.write("references/added.md", "new");
    const std::optional<TreeSignatures> after = take_tree_signatures(dir.path(), FolderSignatures::Take);
    ASSERT_TRUE(before && after);
    // The files of before with the folders of after: what a change within one tick of the clock
    // that stamps files would leave, the folder's signature the same and its entries not.
    TreeSignatures same_tick = *before;
    same_tick.folders = after->folders;
    const std::int64_t references_changed = after->folders.back().second.mtime_ns;
    TreeSignatures racy = same_tick;
    racy.taken_at_ns = references_changed;
    TreeSignatures unfoldered = *before;
    unfoldered.folders.clear();
    ScratchDir other_dir;
    other_dir.write("SKILL.md", "x");
    other_dir.write("references/notes.md", "aaaa");
    const std::optional<TreeSignatures> other = take_tree_signatures(other_dir.path(), FolderSignatures::Take);
    ASSERT_TRUE(other);

    const std::vector<std::pair<std::string, const TreeSignatures*>> records = {
        {"settled", &same_tick}, {"racy", &racy}, {"without folders", &unfoldered}, {"another tree's", &*other}};
    const std::vector<std::string> walked = described(list_folder_tree(dir.path().native(), not_hidden, FileStats::Take));
    for (const auto& [label, record] : records) {
        const std::vector<std::string> told = described(list_folder_tree(dir.path().native(), not_hidden, *record));
        if (record == &same_tick) {
            // Not listed: the record's names stand.
            EXPECT_NE(told, walked) << label;
            EXPECT_EQ(std::count(told.begin(), told.end(), "references/added.md file"), 0) << label;
        } else {
            EXPECT_EQ(told, walked) << label;
        }
    }
}

TEST(FolderListing, FindsTheListingOfAFolderOrOfOneBelowAListedFolder) {
    ScratchDir dir;
    dir.write("skills/a/SKILL.md", "x");
    dir.write("skills/b/nested/SKILL.md", "x");
    dir.write("skills/b/.hidden/SKILL.md", "x");
    FolderListings listings;
    for (const char* name : {"a", "b"}) {
        const std::string folder = (dir.path() / "skills" / name).native();
        listings.emplace(folder, list_folder_tree(folder, not_hidden));
    }
    const struct {
        const char* below;
        const char* lists;  // a file the found listing holds; none: nothing is found
    } cases[] = {
        {"skills/a", "SKILL.md"},
        {"skills/b/nested", "SKILL.md"},
        {"skills/b", "nested"},
        {"skills/b/.hidden", nullptr},  // listed but not entered
        {"skills/b/missing", nullptr},
        {"skills/c", nullptr},
        {"skills", nullptr},
    };
    for (const auto& c : cases) {
        const ListedFolder* found = find_listed_folder(listings, (dir.path() / c.below).native());
        if (!c.lists) {
            EXPECT_EQ(found, nullptr) << c.below;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.below;
        EXPECT_NE(find_entry(*found, c.lists), nullptr) << c.below;
    }
}

}  // namespace
}  // namespace plumewise::core::model
