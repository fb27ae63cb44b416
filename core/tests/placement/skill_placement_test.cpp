#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::placement {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;
using placement::FetchWorkspace;
using placement::InstalledSkill;

std::string skill_md(const std::string& name, const std::string& body = "v1") {
    return "---\nname: " + name + "\ndescription: A tool\nauthor: Ada\n---\n" + body + "\n";
}

// The entries of `folder` whose names start with the staging prefix.
int staging_folders_in(const fs::path& folder) {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().starts_with(kStagingPrefix)) ++count;
    }
    return count;
}

class SkillPlacementTest : public ::testing::Test {
protected:
    SkillPlacementTest() : service_(make_service()) {}

    service::PlumewiseService make_service() {
        service::ServiceConfig config;
        config.storage_path = skills();
        config.watch_paths = {skills()};
        config.hot_reload_enabled = false;
        config.cache_dir = scratch_.path() / "cache";
        return service::PlumewiseService::create(config);
    }

    fs::path skills() const { return scratch_.path() / "skills"; }

    /// A fetched skill whose folder (inside a new workspace) holds `files`.
    InstalledSkill fetched(const std::map<std::string, std::string>& files, model::Origin origin = model::ZipUrlOrigin{"https://x/s.zip"}) {
        FetchWorkspace workspace = FetchWorkspace::create();
        const fs::path folder = workspace.path() / "copied";
        for (const auto& [name, content] : files) {
            fs::create_directories((folder / name).parent_path());
            std::ofstream(folder / name) << content;
        }
        workspace_paths_.push_back(workspace.path());
        return InstalledSkill{origin,
                              {folder, lock::Resolved{"1.0.0", std::string("abc123"), std::string("sha256-tree-v2:00")},
                               std::move(workspace)},
                              "tool",
                              {}};
    }

    /// A skill the fetch left where it lies, as it leaves a content cache entry: no workspace, and
    /// the digest taken of the folder as it is now.
    InstalledSkill cached(const std::map<std::string, std::string>& files) {
        const fs::path entry = scratch_.path() / "cache/local/entry";
        for (const auto& [name, content] : files) scratch_.write(fs::path("cache/local/entry") / name, content);
        return InstalledSkill{model::LocalOrigin{scratch_.path() / "src", false},
                              {entry, lock::Resolved{"1.0.0", std::nullopt, model::content_digest_v2(entry)}, FetchWorkspace()},
                              "tool",
                              {}};
    }

    PlacementResult place(InstalledSkill skill, bool replace = true) {
        return place_installed_skill({std::move(skill), service_, replace});
    }

    ScratchDir scratch_;
    service::PlumewiseService service_;
    std::vector<fs::path> workspace_paths_;
};

TEST_F(SkillPlacementTest, PlacesACopyRegistersItAndLeavesNothingBehind) {
    const PlacementResult result = place(fetched({{"SKILL.md", skill_md("tool")}, {"docs/a.txt", "a"}}));

    EXPECT_EQ(read_file(skills() / "tool/docs/a.txt"), "a");
    EXPECT_FALSE(fs::is_symlink(skills() / "tool"));
    EXPECT_EQ(staging_folders_in(skills()), 0);
    EXPECT_FALSE(fs::exists(workspace_paths_.front())) << "the fetch workspace is released";
    EXPECT_EQ(result.resolved.version, "1.0.0");

    const auto registered = service_.skill_manager()->get_skill(model::validate_skill_id("tool"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->skill_file, skills() / "tool/SKILL.md");
    EXPECT_EQ(registered->author, "Ada");
    EXPECT_EQ(registered->commit_hash, "abc123");
    EXPECT_EQ(registered->version, "1.0.0");
}

TEST_F(SkillPlacementTest, ReplacesWhatStoodAtTheDestination) {
    // An older install, and a dangling link someone left: both are swapped out, nothing followed.
    scratch_.write("skills/tool/old.txt", "old");
    fs::create_directories(skills() / "acme");
    fs::create_directory_symlink(scratch_.path() / "missing", skills() / "acme/tool");

    place(fetched({{"SKILL.md", skill_md("tool")}}));
    place(fetched({{"SKILL.md", skill_md("acme/tool")}}));

    EXPECT_FALSE(fs::exists(skills() / "tool/old.txt"));
    EXPECT_TRUE(fs::exists(skills() / "tool/SKILL.md"));
    EXPECT_FALSE(fs::is_symlink(skills() / "acme/tool"));
    EXPECT_TRUE(fs::exists(skills() / "acme/tool/SKILL.md"));
    EXPECT_FALSE(fs::exists(scratch_.path() / "missing"));
    EXPECT_EQ(staging_folders_in(skills()), 0);
    EXPECT_EQ(staging_folders_in(skills() / "acme"), 0);
}

TEST_F(SkillPlacementTest, ACacheEntryIsCopiedStraightInAndLeftAsItIs) {
    scratch_.write("skills/tool/old.txt", "old");
    InstalledSkill skill = cached({{"SKILL.md", skill_md("tool")}, {"docs/a.txt", "a"}});
    const auto entry = plumewise::testing::tree_snapshot(skill.fetched.skill_dir);

    place(std::move(skill));

    EXPECT_EQ(plumewise::testing::tree_snapshot(skills() / "tool"), entry) << "the old content is gone";
    EXPECT_EQ(plumewise::testing::tree_snapshot(scratch_.path() / "cache/local/entry"), entry);
    EXPECT_EQ(staging_folders_in(skills()), 0);
}

// The entry is shared: what the placement copies must be what the install step digested.
TEST_F(SkillPlacementTest, ACacheEntryChangedSinceItsDigestIsRefused) {
    scratch_.write("skills/tool/SKILL.md", skill_md("tool", "old"));
    InstalledSkill skill = cached({{"SKILL.md", skill_md("tool")}, {"docs/a.txt", "a"}});
    scratch_.write("cache/local/entry/docs/a.txt", "edited");

    EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }),
              "Validation error: " + (scratch_.path() / "cache/local/entry").string() +
                  " changed after its content digest was taken; retry");

    EXPECT_EQ(read_file(skills() / "tool/SKILL.md"), skill_md("tool", "old"));
    EXPECT_EQ(staging_folders_in(skills()), 0);
    EXPECT_FALSE(service_.skill_manager()->get_skill(model::validate_skill_id("tool")));
}

// An entry whose digest the cache recorded with its files' signatures is copied without being
// read back; an edit since, even with its modification time put back, is refused as before. The
// placed folder's signatures are recorded, for the apply to save, for the commands that check it
// later.
TEST_F(SkillPlacementTest, ACacheEntryWithRecordedSignaturesIsCheckedByThem) {
    // The entry's files, their modification times put back, count as settled.
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const auto signed_entry = [&](const std::string& body) {
        InstalledSkill skill = cached({{"SKILL.md", skill_md("tool", body)}, {"docs/a.txt", "aaaa"}});
        testing::set_modification_times(skill.fetched.skill_dir, testing::long_ago());
        const fs::path entry = skill.fetched.skill_dir;
        skill.fetched.resolved.checksum = cache::cached_signed_digest(
            service_.cache_dir(), cache::SignedKind::ContentDigest, entry, [&] { return model::content_digest_v2(entry); });
        return skill;
    };
    InstalledSkill skill = signed_entry("v1");
    const std::string digest = *skill.fetched.resolved.checksum;
    const auto entry = plumewise::testing::tree_snapshot(skill.fetched.skill_dir);
    place(std::move(skill));
    EXPECT_EQ(plumewise::testing::tree_snapshot(skills() / "tool"), entry);
    const std::optional<model::SignedDigest> recorded = service_.installed_signatures().find((skills() / "tool").native());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->digest, digest);

    skill = signed_entry("v2");
    testing::rewrite_keeping_modification_time(scratch_.path() / "cache/local/entry/docs/a.txt", "bbbb");
    EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }),
              "Validation error: " + (scratch_.path() / "cache/local/entry").string() +
                  " changed after its content digest was taken; retry");
    EXPECT_EQ(read_file(skills() / "tool/docs/a.txt"), "aaaa");
}

// The record of signatures the fetch hands on checks the copy as the content cache's own does: an
// edit of the entry since its digest, its modification time put back, is refused with the same
// text whichever record vouched for the digest.
TEST_F(SkillPlacementTest, ARecordHandedOnByTheFetchChecksTheCopyAsTheCachesDoes) {
    // The entry's files, their modification times put back, count as settled.
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const fs::path entry = scratch_.path() / "cache/local/entry";
    for (const bool handed_on : {false, true}) {
        SCOPED_TRACE(handed_on ? "handed on" : "in the cache");
        InstalledSkill skill = cached({{"SKILL.md", skill_md("tool")}, {"docs/a.txt", "aaaa"}});
        testing::set_modification_times(entry, testing::long_ago());
        cache::CachedDigest digest = cache::cached_signed_digest(service_.cache_dir(), cache::SignedKind::ContentDigest, entry,
                                                                 model::take_tree_signatures(entry),
                                                                 [&] { return model::content_digest_v2(entry); });
        ASSERT_TRUE(digest.record);
        skill.fetched.resolved.checksum = digest.digest;
        if (handed_on) {
            skill.fetched.checksum_record = digest.record;
            fs::remove_all(service_.cache_dir() / "index");
        }
        testing::rewrite_keeping_modification_time(entry / "docs/a.txt", "bbbb");
        EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }),
                  "Validation error: " + entry.string() + " changed after its content digest was taken; retry");
        EXPECT_FALSE(fs::exists(skills() / "tool"));
    }
}

// A record that holds its folders' signatures names what the copy takes, and no folder is listed:
// empty folders come along, and an entry that gained or lost a file or folder since the record is
// refused as any other change is.
TEST_F(SkillPlacementTest, ACopyByTheRecordsListTakesWhatTheEntryHoldsAndSeesEveryChange) {
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const fs::path entry = scratch_.path() / "cache/local/entry";
    const auto signed_entry = [&] {
        fs::remove_all(entry);
        InstalledSkill skill = cached({{"SKILL.md", skill_md("tool")}, {"docs/a.txt", "aaaa"}, {"docs/deep/b.txt", "b"}});
        fs::create_directories(entry / "empty/inner");
        skill.fetched.resolved.checksum = model::content_digest_v2(entry);
        testing::set_modification_times(entry, testing::long_ago());
        cache::CachedDigest digest = cache::cached_signed_digest(
            service_.cache_dir(), cache::SignedKind::ContentDigest, entry,
            model::take_tree_signatures(entry, model::FolderSignatures::Take), [&] { return model::content_digest_v2(entry); });
        EXPECT_TRUE(digest.record && !digest.record->signatures.folders.empty());
        skill.fetched.checksum_record = digest.record;
        return skill;
    };
    InstalledSkill skill = signed_entry();
    const auto copied = plumewise::testing::tree_snapshot(entry);
    place(std::move(skill));
    EXPECT_EQ(plumewise::testing::tree_snapshot(skills() / "tool"), copied);
    EXPECT_TRUE(service_.installed_signatures().find((skills() / "tool").native()));

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a new file", [&] { scratch_.write("cache/local/entry/docs/deep/c.txt", "c"); }},
        {"a file gone", [&] { fs::remove(entry / "docs/deep/b.txt"); }},
        {"a file renamed", [&] { fs::rename(entry / "docs/a.txt", entry / "docs/z.txt"); }},
        {"a folder gone", [&] { fs::remove_all(entry / "docs/deep"); }},
        {"a folder in place of a file", [&] {
             fs::remove(entry / "docs/a.txt");
             fs::create_directory(entry / "docs/a.txt");
         }},
    };
    for (const auto& [label, change] : changes) {
        skill = signed_entry();
        change();
        EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }),
                  "Validation error: " + entry.string() + " changed after its content digest was taken; retry")
            << label;
        EXPECT_EQ(plumewise::testing::tree_snapshot(skills() / "tool"), copied) << label;
        EXPECT_EQ(staging_folders_in(skills()), 0) << label;
    }
}

// A placed folder's signatures, taken as it was written, vouch for it by stats alone once the
// record is saved, however it was placed: copied by a cache record naming its folders, by one
// naming only files, or moved in from the fetch. Before the save nothing trusts them, and after
// it an edit inside the folder is still seen, its modification time put back or not.
TEST_F(SkillPlacementTest, APlacedFolderIsCheckedByStatsOnceItsRecordIsSaved) {
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const std::map<std::string, std::string> files = {
        {"SKILL.md", skill_md("tool")}, {"docs/a.txt", "aaaa"}, {"docs/deep/b.txt", "b"}};
    const auto by_cache_record = [&](model::FolderSignatures folders) {
        InstalledSkill skill = cached(files);
        const fs::path entry = skill.fetched.skill_dir;
        testing::set_modification_times(entry, testing::long_ago());
        cache::CachedDigest digest = cache::cached_signed_digest(service_.cache_dir(), cache::SignedKind::ContentDigest,
                                                                 entry, model::take_tree_signatures(entry, folders),
                                                                 [&] { return model::content_digest_v2(entry); });
        skill.fetched.checksum_record = digest.record;
        return skill;
    };
    const std::vector<std::pair<std::string, std::function<InstalledSkill()>>> placements = {
        {"copied by a record of folders", [&] { return by_cache_record(model::FolderSignatures::Take); }},
        {"copied by a record of files", [&] { return by_cache_record(model::FolderSignatures::Skip); }},
        {"moved in from the fetch", [&] { return fetched(files); }},
    };
    const fs::path placed = skills() / "tool";
    const std::vector<std::pair<std::string, std::function<void()>>> edits = {
        {"a file added two folders deep", [&] { scratch_.write("skills/tool/docs/deep/c.txt", "c"); }},
        {"a file rewritten at its size", [&] { testing::rewrite_keeping_modification_time(placed / "docs/a.txt", "bbbb"); }},
        {"a file removed", [&] { fs::remove(placed / "docs/deep/b.txt"); }},
    };
    const auto recorded = [&] { return service_.installed_signatures().find(placed.native()).value(); };
    for (const auto& [placement, skill] : placements) {
        for (const auto& [edit, change] : edits) {
            SCOPED_TRACE(placement + ", " + edit);
            place(skill());
            EXPECT_FALSE(model::still_holds_by_stat(recorded(), placed)) << "trusted before the save";
            service_.installed_signatures().save_if_changed();
            ASSERT_TRUE(model::still_holds_by_stat(recorded(), placed));
            ASSERT_EQ(recorded().signatures.folders.size(), 3U);
            change();
            EXPECT_FALSE(model::still_holds_by_stat(recorded(), placed));
        }
    }
}

// The placement trusts the fetch's read of SKILL.md only while the file keeps the signature it had
// then: an edit that keeps its size and puts its modification time back is still registered.
TEST_F(SkillPlacementTest, AnEditOfSkillMdThatKeepsSizeAndModificationTimeIsRegistered) {
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    InstalledSkill skill = fetched({{"SKILL.md", skill_md("tool")}});
    const fs::path folder = skill.fetched.skill_dir;
    testing::set_modification_times(folder, testing::long_ago());
    skill.fetched.skill_md = reread_skill_md(folder, std::nullopt);
    std::string bob = skill_md("tool");
    bob.replace(bob.find("Ada"), 3, "Bob");
    testing::rewrite_keeping_modification_time(folder / "SKILL.md", bob);
    place(std::move(skill));
    const auto registered = service_.skill_manager()->get_skill(model::validate_skill_id("tool"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->author, "Bob");
}

TEST_F(SkillPlacementTest, AnEditableLocalSkillStaysInPlaceBehindALink) {
    const fs::path own = scratch_.write("mine/SKILL.md", skill_md("tool")).parent_path();
    // As a fetch leaves an editable folder: the user's own, no digest, an empty workspace.
    place(InstalledSkill{model::LocalOrigin{own, true}, {own, lock::Resolved{"1.0.0"}, FetchWorkspace()}, "tool", {}});

    EXPECT_TRUE(fs::is_symlink(skills() / "tool"));
    EXPECT_EQ(fs::read_symlink(skills() / "tool"), own);
    scratch_.write("mine/notes.txt", "edited later");
    EXPECT_EQ(read_file(skills() / "tool/notes.txt"), "edited later");
    EXPECT_TRUE(fs::exists(own / "SKILL.md")) << "the user's folder is never removed";
}

// The fetch hands its read of SKILL.md on; the placement reads the file again and goes by what
// it finds, parsed anew only when it differs.
TEST_F(SkillPlacementTest, RegistersSkillMdAsItIsAtPlacementNotAsTheFetchReadIt) {
    const std::string as_fetched = skill_md("tool");
    std::string bob = as_fetched;
    bob.replace(bob.find("Ada"), 3, "Bob");
    const struct {
        const char* label;
        std::string now;  ///< SKILL.md at placement; empty: replaced by a link
        std::string author;
    } cases[] = {
        {"unchanged", as_fetched, "Ada"},
        {"edited since", bob, "Bob"},
        {"a link since", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InstalledSkill skill = fetched({{"SKILL.md", as_fetched}});
        const fs::path folder = skill.fetched.skill_dir;
        skill.fetched.skill_md = reread_skill_md(folder, std::nullopt);
        fs::remove(folder / "SKILL.md");
        if (c.now.empty()) {
            std::ofstream(scratch_.path() / "elsewhere.md") << as_fetched;
            fs::create_symlink(scratch_.path() / "elsewhere.md", folder / "SKILL.md");
            const std::string refusal = test::service_error_text([&] { read_skill_md(folder); });
            EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }), refusal);
            continue;
        }
        std::ofstream(folder / "SKILL.md") << c.now;
        place(std::move(skill));
        const auto registered = service_.skill_manager()->get_skill(model::validate_skill_id("tool"));
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->author, c.author);
    }
}

TEST_F(SkillPlacementTest, ACopyFailingHalfWayLeavesTheOldFolderAndNoStaging) {
    scratch_.write("skills/tool/SKILL.md", skill_md("tool", "old"));
    InstalledSkill skill = fetched({{"SKILL.md", skill_md("tool", "new")}, {"a/first.txt", "1"}, {"z/last.txt", "2"}});
    const fs::path link = skill.fetched.skill_dir / "z/link";
    fs::create_symlink("/etc/passwd", link);

    EXPECT_EQ(test::service_error_text([&] { place(std::move(skill)); }),
              "Validation error: refusing to copy symlink: " + link.string());

    EXPECT_EQ(read_file(skills() / "tool/SKILL.md"), skill_md("tool", "old"));
    EXPECT_EQ(staging_folders_in(skills()), 0);
    EXPECT_FALSE(fs::exists(workspace_paths_.front()));
    EXPECT_FALSE(service_.skill_manager()->get_skill(model::validate_skill_id("tool")));
}

TEST_F(SkillPlacementTest, RefusesBeforeWritingAnything) {
    // A scope folder that is a link would have the placement write (and delete) elsewhere.
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directories(elsewhere / "tool");
    std::ofstream(elsewhere / "tool/keep.txt") << "keep";
    fs::create_directories(skills());
    fs::create_directory_symlink(elsewhere, skills() / "acme");

    EXPECT_EQ(test::service_error_text([&] { place(fetched({{"SKILL.md", skill_md("acme/tool")}})); }).rfind(
                  "Validation error: ", 0),
              0u);
    EXPECT_EQ(read_file(elsewhere / "tool/keep.txt"), "keep");
    EXPECT_EQ(staging_folders_in(elsewhere), 0);

    place(fetched({{"SKILL.md", skill_md("tool")}}));
    EXPECT_EQ(test::service_error_text([&] { place(fetched({{"SKILL.md", skill_md("tool")}}), false); }),
              "Skill already indexed: tool");
}

TEST(ReplaceInstallFolderTest, AFailedMovePutsTheOldFolderBack) {
    const ScratchDir scratch;
    scratch.write("skills/tool/SKILL.md", "old");

    const std::string error = test::service_error_text(
        [&] { replace_install_folder(scratch.path() / "missing", scratch.path() / "skills/tool"); });

    EXPECT_EQ(error.rfind("IO error: ", 0), 0u) << error;
    EXPECT_EQ(read_file(scratch.path() / "skills/tool/SKILL.md"), "old");
    EXPECT_EQ(staging_folders_in(scratch.path() / "skills"), 0);
}

}  // namespace
}  // namespace plumewise::core::placement
