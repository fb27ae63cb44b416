#include "plumewise/core/model/tree_signatures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// A digest that counts how often it was computed, so that a test sees whether the files were read.
struct CountedDigest {
    fs::path folder;
    int readings = 0;
    std::string operator()() {
        ++readings;
        return content_digest_v2(folder);
    }
};

class TreeSignaturesTest : public ::testing::Test {
protected:
    TreeSignaturesTest() {
        dir_.write("skill/SKILL.md", "---\nname: a\n---\n");
        dir_.write("skill/docs/notes.md", "aaaa");
        testing::set_modification_times(folder(), testing::long_ago());
    }
    fs::path folder() const { return dir_.path() / "skill"; }
    fs::path record_file() const { return dir_.path() / "state/signatures"; }

    /// The digest through a record read from its file, which is saved afterwards.
    std::string digest_through_record(CountedDigest& counted) const {
        SignatureRecord record(record_file());
        std::string digest = signed_digest(record, folder(), [&] { return counted(); });
        record.save_if_changed();
        return digest;
    }

    /// From here on every file counts as written within the tick of any signature taken, however
    /// long a loaded run takes between the two: the signatures' clock runs behind the file times.
    void just_written() { settled_.emplace(-10'000'000'000); }

    ScratchDir dir_;
    // Files whose modification times were put back count as settled, though their change times
    // are the moment's.
    std::optional<foundation::files::SignatureClockAhead> settled_{std::in_place, 10'000'000'000};
};

TEST_F(TreeSignaturesTest, AFolderWhoseFilesKeptTheirSignaturesIsNotReadAgain) {
    CountedDigest counted{folder()};
    const std::string digest = digest_through_record(counted);
    EXPECT_EQ(digest, content_digest_v2(folder()));
    EXPECT_EQ(digest_through_record(counted), digest);
    EXPECT_EQ(counted.readings, 1);
}

// Every way a file can change is seen, also an edit whose modification time is put back, as
// `touch -d` puts it: the change time still moves.
TEST_F(TreeSignaturesTest, EveryChangeOfTheFilesIsReadAgain) {
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"same size, time put back", [&] { testing::rewrite_keeping_modification_time(folder() / "docs/notes.md", "bbbb"); }},
        {"new file", [&] { dir_.write("skill/docs/more.md", "m"); }},
        {"file gone", [&] { fs::remove(folder() / "docs/more.md"); }},
        {"mode", [&] { fs::permissions(folder() / "SKILL.md", fs::perms::owner_exec, fs::perm_options::add); }},
        {"renamed", [&] { fs::rename(folder() / "docs/notes.md", folder() / "docs/notes2.md"); }},
    };
    CountedDigest counted{folder()};
    digest_through_record(counted);
    for (const auto& [label, change] : changes) {
        // A record written after the last change, of files that are not racy any more.
        testing::set_modification_times(folder(), testing::long_ago());
        digest_through_record(counted);
        const int before = counted.readings;
        change();
        EXPECT_EQ(digest_through_record(counted), content_digest_v2(folder())) << label;
        EXPECT_EQ(counted.readings, before + 1) << label;
    }
}

// Signatures a run took of what it wrote itself count from the moment the record is saved, and not
// before; an entry put since in the ordinary way keeps its own moment.
TEST_F(TreeSignaturesTest, WrittenSignaturesCountFromTheSaveAndOnlyThose) {
    const std::optional<TreeSignatures> taken = take_tree_signatures(folder(), FolderSignatures::Take);
    ASSERT_TRUE(taken);
    const fs::path other = dir_.path() / "other";
    SignatureRecord record(record_file());
    record.put_written(folder().native(), {"d", *taken});
    record.put_written(other.native(), {"e", *taken});
    record.put(other.native(), {"e", *taken});
    EXPECT_TRUE(any_racy(*record.find(folder().native()))) << "trusted before the save";
    const std::int64_t before_save = foundation::files::signature_clock_now();
    record.save_if_changed();
    const SignatureRecord saved(record_file());
    EXPECT_GE(saved.find(folder().native())->signatures.taken_at_ns, before_save);
    EXPECT_FALSE(any_racy(*saved.find(folder().native())));
    EXPECT_EQ(saved.find(other.native())->signatures.taken_at_ns, taken->taken_at_ns);
}

// Taken with its folders' signatures, a record is checked by one stat of each folder and file: it
// holds until anything changes, also an edit whose modification time is put back, and a record
// without folders (as written before they were signed) or with a racy folder never holds so.
TEST_F(TreeSignaturesTest, ARecordWithItsFoldersHoldsByStatsUntilAnythingChanges) {
    const auto recorded_now = [&] {
        testing::set_modification_times(folder(), testing::long_ago());
        std::optional<TreeSignatures> taken = take_tree_signatures(folder(), FolderSignatures::Take);
        EXPECT_TRUE(taken);
        return SignedDigest{"d", taken.value_or(TreeSignatures{})};
    };
    const SignedDigest unchanged = recorded_now();
    ASSERT_EQ(unchanged.signatures.folders.size(), 2U);
    EXPECT_EQ(unchanged.signatures.folders.front().first, "");
    EXPECT_TRUE(still_holds_by_stat(unchanged, folder()));
    SignedDigest without_folders = unchanged;
    without_folders.signatures.folders.clear();
    EXPECT_FALSE(still_holds_by_stat(without_folders, folder()));

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"same size, time put back", [&] { testing::rewrite_keeping_modification_time(folder() / "docs/notes.md", "bbbb"); }},
        {"new file below", [&] { dir_.write("skill/docs/more.md", "m"); }},
        {"new file at the top", [&] { dir_.write("skill/more.md", "m"); }},
        {"new empty folder", [&] { fs::create_directory(folder() / "docs/empty"); }},
        {"file gone", [&] { fs::remove(folder() / "docs/more.md"); }},
        {"mode", [&] { fs::permissions(folder() / "SKILL.md", fs::perms::owner_exec, fs::perm_options::add); }},
        {"renamed", [&] { fs::rename(folder() / "docs/notes.md", folder() / "docs/notes2.md"); }},
        {"link in place of a file", [&] {
             fs::remove(folder() / "docs/notes.md");
             fs::create_symlink("../SKILL.md", folder() / "docs/notes.md");
         }},
    };
    const fs::path notes = folder() / "docs/notes.md";
    for (const auto& [label, change] : changes) {
        const SignedDigest before = recorded_now();
        ASSERT_TRUE(still_holds_by_stat(before, folder())) << label;
        change();
        EXPECT_FALSE(still_holds_by_stat(before, folder())) << label;
        // Back to a tree that can be signed.
        fs::remove(folder() / "docs/notes2.md");
        if (fs::is_symlink(fs::symlink_status(notes))) fs::remove(notes);
        if (!fs::exists(notes)) dir_.write("skill/docs/notes.md", "aaaa");
    }

    just_written();
    const SignedDigest racy{"d", *take_tree_signatures(folder(), FolderSignatures::Take)};
    EXPECT_FALSE(still_holds_by_stat(racy, folder())) << "a folder just written";
}

// Folders' signatures are written after the files' and read back; a record without them (as
// written before they were signed) still reads, and a folder signed by a walk that trusts it
// gains them, so that its next check goes by stats alone.
TEST_F(TreeSignaturesTest, FoldersSignaturesReadBackAndAnOlderRecordGainsThem) {
    const std::optional<TreeSignatures> taken = take_tree_signatures(folder(), FolderSignatures::Take);
    ASSERT_TRUE(taken);
    SignedDigest without_folders{content_digest_v2(folder()), *taken};
    without_folders.signatures.folders.clear();
    const std::map<std::string, SignedDigest, std::less<>> entries = {{folder().native(), {"d", *taken}},
                                                                      {"/older", without_folders}};
    const auto parsed = parse_signature_record(signature_record_text(entries));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at(folder().native()).signatures.folders, taken->folders);
    EXPECT_TRUE(parsed->at("/older").signatures.folders.empty());
    EXPECT_TRUE(same_files(parsed->at("/older").signatures, *taken));
    EXPECT_FALSE(parse_signature_record("plumewise tree signatures 1\nfolder 1 x\ndigest 1 d\ntaken 0\nfiles 0\nfolders 0\nend\n"))
        << "a count of no folders is no record of this form";

    SignatureRecord record(record_file());
    record.put(folder().native(), without_folders);
    CountedDigest counted{folder()};
    EXPECT_EQ(signed_digest(record, folder(), take_tree_signatures(folder(), FolderSignatures::Take), [&] { return counted(); }),
              without_folders.digest);
    EXPECT_EQ(counted.readings, 0);
    const std::optional<SignedDigest> gained = record.find(folder().native());
    ASSERT_TRUE(gained);
    EXPECT_TRUE(still_holds_by_stat(*gained, folder()));
}

// A record that claims another digest shows whether it was trusted: it is, for files older than
// the moment their signatures were taken, and not for a file written just then (racy).
TEST_F(TreeSignaturesTest, ARacyFileIsReadAgainWhateverTheRecordSays) {
    std::optional<TreeSignatures> taken = take_tree_signatures(folder());
    ASSERT_TRUE(taken);
    SignatureRecord record(record_file());
    record.put(folder().native(), {"claimed", *taken});
    CountedDigest counted{folder()};
    EXPECT_EQ(signed_digest(record, folder(), [&] { return counted(); }), "claimed");
    EXPECT_EQ(counted.readings, 0);

    // Written within the same second as its signature: its signature may miss a later write.
    just_written();
    testing::set_modification_times(folder() / "SKILL.md", fs::file_time_type::clock::now());
    taken = take_tree_signatures(folder());
    record.put(folder().native(), {"claimed", *taken});
    EXPECT_EQ(signed_digest(record, folder(), [&] { return counted(); }), content_digest_v2(folder()));
    EXPECT_EQ(counted.readings, 1);
}

TEST_F(TreeSignaturesTest, AMissingCorruptOrForeignRecordMeansHashingAndANewRecord) {
    CountedDigest counted{folder()};
    digest_through_record(counted);
    const std::string whole = testing::read_file(record_file());
    SignatureRecord other(record_file());
    std::optional<SignedDigest> own = other.find(folder().native());
    ASSERT_TRUE(own);
    const std::map<std::string, SignedDigest, std::less<>> foreign_entries = {{"/elsewhere/skill", *own}};

    const std::vector<std::pair<std::string, std::string>> records = {
        {"missing", ""},
        {"empty", "-"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"another program's", "plumewise tree signatures 9\nend\n"},
        {"a digest claimed for a length past the end", "plumewise tree signatures 1\nfolder 999 x\nend\n"},
        {"another folder's", signature_record_text(foreign_entries)},
    };
    for (const auto& [label, text] : records) {
        fs::remove(record_file());
        if (text == "-") {
            std::ofstream(record_file()).flush();
        } else if (!text.empty()) {
            std::ofstream(record_file()) << text;
        }
        const int before = counted.readings;
        EXPECT_EQ(digest_through_record(counted), content_digest_v2(folder())) << label;
        EXPECT_EQ(counted.readings, before + 1) << label;
        EXPECT_EQ(digest_through_record(counted), content_digest_v2(folder())) << label;
        EXPECT_EQ(counted.readings, before + 1) << label << ": the new record is trusted";
    }
}

TEST_F(TreeSignaturesTest, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
    // A writer killed while saving leaves its temporary file; it is no one's once the next save runs.
    const fs::path left = dir_.write("state/.signatures.tmp-Ab12Cd", "half a record");
    const fs::path other = dir_.write("state/.plumewise-tmp-Ab12Cd", "another writer's");
    CountedDigest counted{folder()};
    digest_through_record(counted);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(SignatureRecord(record_file()).find(folder().native()));
}

// A record read ahead of its use is trusted only while its file is the one read: a save after the
// reading, an edit that puts the modification time back, a file made or removed since, or a file
// written within the tick of the reading all mean reading it again.
TEST_F(TreeSignaturesTest, ARecordReadAheadHoldsOnlyWhileItsFileIsTheOneRead) {
    CountedDigest counted{folder()};
    const auto saved = [&] { digest_through_record(counted); };
    const auto resaved = [&] {
        SignatureRecord record(record_file());
        record.put("/another/skill", {"d", {}});
        record.save_if_changed();
    };
    struct Case {
        std::string label;
        std::function<void()> before;  ///< what the file is when the record is read
        std::function<void()> after;   ///< what happens to it then
        bool holds;
    };
    const std::vector<Case> cases = {
        {"unchanged", saved, [] {}, true},
        {"saved again", saved, resaved, false},
        {"edited, its time put back", saved,
         [&] { testing::rewrite_keeping_modification_time(record_file(), "plumewise tree signatures 1\nend\n"); }, false},
        {"never there", [] {}, [] {}, true},
        {"made since", [] {}, saved, false},
        {"removed since", saved, [&] { fs::remove(record_file()); }, false},
        {"written within the tick of the reading", [&] { just_written(); saved(); }, [] {}, false},
    };
    for (const Case& c : cases) {
        settled_.emplace(10'000'000'000);
        fs::remove(record_file());
        c.before();
        const SignatureRecord record(record_file());
        c.after();
        EXPECT_EQ(record.unchanged_since_read(), c.holds) << c.label;
    }
}

TEST_F(TreeSignaturesTest, ARecordKeepsNamesWithAnyBytes) {
    dir_.write("skill/line\nbreak 7 x", "n");
    testing::set_modification_times(folder(), testing::long_ago());
    std::optional<TreeSignatures> taken = take_tree_signatures(folder());
    ASSERT_TRUE(taken);
    const std::map<std::string, SignedDigest, std::less<>> entries = {{"/a folder\n", {"d", *taken}}};
    const auto parsed = parse_signature_record(signature_record_text(entries));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1U);
    EXPECT_EQ(parsed->begin()->first, "/a folder\n");
    EXPECT_TRUE(same_files(parsed->begin()->second.signatures, *taken));
    EXPECT_EQ(parsed->begin()->second.signatures.taken_at_ns, taken->taken_at_ns);
}

TEST_F(TreeSignaturesTest, ALengthPastTheEndOfTheRecordReadsAsNoRecord) {
    for (const std::string length : {"3", "18446744073709551615"}) {
        EXPECT_FALSE(parse_signature_record("plumewise tree signatures 1\nfolder " + length + " x\n")) << length;
    }
}

// From a listing that entered only some folders, as the skill scan's does, the rest are walked.
TEST_F(TreeSignaturesTest, ASigningFromAListingSeesWhatAWalkSees) {
    dir_.write("skill/.hidden/deep/x.md", "x");
    const std::optional<TreeSignatures> walked = take_tree_signatures(folder());
    const ListedFolder listing = list_folder_tree(folder().native(), [](std::string_view name) { return name != ".hidden"; });
    const std::optional<TreeSignatures> listed = take_tree_signatures(folder(), listing);
    ASSERT_TRUE(walked && listed);
    EXPECT_TRUE(same_files(*walked, *listed));
    EXPECT_EQ(listed->files.size(), 3U);
    // A listing with the stats holds its folders' signatures; the rest are taken as it is signed.
    EXPECT_TRUE(listed->folders.empty());
    const ListedFolder statted =
        list_folder_tree(folder().native(), [](std::string_view name) { return name != ".hidden"; }, FileStats::Take);
    const std::optional<TreeSignatures> signed_listing = take_tree_signatures(folder(), statted);
    const std::optional<TreeSignatures> walked_folders = take_tree_signatures(folder(), FolderSignatures::Take);
    ASSERT_TRUE(signed_listing && walked_folders);
    EXPECT_TRUE(same_files(*signed_listing, *walked_folders));
    EXPECT_EQ(signed_listing->folders, walked_folders->folders);
    EXPECT_EQ(signed_listing->folders.size(), 4U);  // the top, docs, .hidden and .hidden/deep
    fs::create_symlink("SKILL.md", folder() / ".hidden/link");
    EXPECT_FALSE(take_tree_signatures(folder(), listing));
}

// A large record is read in pieces side by side; a piece that begins inside a name, or a folder
// recorded twice, reads as the whole record read in one piece would.
TEST_F(TreeSignaturesTest, ALargeRecordReadsAsAWholeOne) {
    std::optional<TreeSignatures> taken = take_tree_signatures(folder(), FolderSignatures::Take);
    ASSERT_TRUE(taken);
    std::map<std::string, SignedDigest, std::less<>> entries;
    for (int index = 0; index < 3000; ++index) {
        // Some names hold what an entry's beginning looks like.
        const std::string name = index % 7 == 0 ? "/skills/" + std::to_string(index) + "\nfolder 3 abc\n" : "/skills/" + std::to_string(index);
        entries.emplace(name, SignedDigest{"digest " + std::to_string(index), *taken});
    }
    const std::string text = signature_record_text(entries);
    ASSERT_GT(text.size(), 512U * 1024);
    const auto parsed = parse_signature_record(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), entries.size());
    for (const auto& [name, entry] : entries) {
        const auto found = parsed->find(name);
        ASSERT_NE(found, parsed->end()) << name;
        EXPECT_EQ(found->second.digest, entry.digest);
        EXPECT_EQ(found->second.signatures.folders, entry.signatures.folders);
    }

    // The first entry again at the end: the later one stands.
    std::map<std::string, SignedDigest, std::less<>> again = {{entries.begin()->first, SignedDigest{"later", *taken}}};
    const std::string twice = text.substr(0, text.size() - 4) + signature_record_text(again).substr(28);
    const auto reread = parse_signature_record(twice);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->size(), entries.size());
    EXPECT_EQ(reread->at(entries.begin()->first).digest, "later");

    for (const std::size_t cut : {text.size() / 3, text.size() - 5}) EXPECT_FALSE(parse_signature_record(text.substr(0, cut))) << cut;
}

TEST_F(TreeSignaturesTest, AFileIsFoundByItsWholePathOnly) {
    dir_.write("skill/docs/notes.mdx", "b");
    const std::optional<TreeSignatures> taken = take_tree_signatures(folder());
    ASSERT_TRUE(taken);
    for (const std::string_view present : {"SKILL.md", "docs/notes.md", "docs/notes.mdx"}) {
        const foundation::files::StatSignature* found = find_file(*taken, present);
        ASSERT_NE(found, nullptr) << present;
        EXPECT_EQ(found->size, fs::file_size(folder() / present)) << present;
    }
    for (const std::string_view absent : {"docs", "docs/notes", "notes.md", "", "SKILL.md/"}) {
        EXPECT_EQ(find_file(*taken, absent), nullptr) << absent;
    }
}

// A tree with anything a digest refuses or skips has no signatures: the digest decides.
TEST_F(TreeSignaturesTest, ALinkOrPipeLeavesTheTreeUnsigned) {
    EXPECT_TRUE(take_tree_signatures(folder()));
    fs::create_symlink("SKILL.md", folder() / "link");
    EXPECT_FALSE(take_tree_signatures(folder()));
    fs::remove(folder() / "link");
    ASSERT_EQ(::mkfifo((folder() / "docs/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(take_tree_signatures(folder()));
    EXPECT_FALSE(take_tree_signatures(dir_.path() / "missing"));
}

}  // namespace
}  // namespace plumewise::core::model
