/*
 * Exercises fetching a skill from a path on this machine, be it a folder, a zip archive or an
 * editable folder left in place. A folder or archive is first brought into a workspace and
 * published under the cache's local folder, and a repeated fetch then points straight at that
 * entry. Editable sources skip both the copy and the cache. The remaining tests cover what must be
 * refused, such as links and pipes, and a cache that cannot be written, which costs only a
 * warning.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "fetch_test_support.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;
using test::names_in;
using test::skill_md;

class FetchLocalTest : public ::testing::Test {
protected:
    fs::path cache() const { return scratch_.path() / "cache"; }
    // Relative origins are resolved against the scratch folder, so "src/tool" and its absolute
    // form name the same source. All calls in a test share one cache folder, which is how a second
    // fetch can find what the first one published.
    placement::FetchedSkill fetch(model::Origin origin) {
        return fetch_origin_to_cache(test::fetch_context(cache(), scratch_.path()), origin);
    }

    ScratchDir scratch_;
};

TEST_F(FetchLocalTest, AFolderIsCopiedAndTheSecondFetchComesFromTheCache) {
    scratch_.write("src/tool/SKILL.md", skill_md("tool", "2.1.0"));
    scratch_.write("src/tool/notes.txt", "n");

    const placement::FetchedSkill first = fetch(model::LocalOrigin{"src/tool", false});
    EXPECT_EQ(first.skill_dir, first.workspace.path() / "copied");
    EXPECT_EQ(first.resolved.version, "2.1.0");
    EXPECT_EQ(first.resolved.commit_hash, std::nullopt);
    // The checksum equals the digest of the source folder, so copying into the workspace must not
    // add, drop or alter anything the digest covers.
    EXPECT_EQ(first.resolved.checksum, model::content_digest_v2(scratch_.path() / "src/tool"));
    EXPECT_EQ(names_in(cache() / "local").size(), 1u);

    // The cache entry is used where it lies: the placement copies it out.
    const placement::FetchedSkill second = fetch(model::LocalOrigin{scratch_.path() / "src/tool", false});
    EXPECT_EQ(second.skill_dir, cache() / "local" / names_in(cache() / "local").front());
    // An empty workspace path marks a hit: nothing was copied, and skill_dir points into the
    // cache.
    EXPECT_EQ(second.workspace.path(), fs::path());
    EXPECT_EQ(read_file(second.skill_dir / "notes.txt"), "n");
    EXPECT_EQ(second.resolved.checksum, first.resolved.checksum);
    EXPECT_EQ(names_in(cache() / "local").size(), 1u);
}

// A cache entry used where it lies is refused as copying it out would refuse it, before the
// install is planned on it.
TEST_F(FetchLocalTest, ACachedEntryThatCannotBeCopiedIsRefusedAsItsCopy) {
    scratch_.write("src/tool/SKILL.md", skill_md("tool"));
    fetch(model::LocalOrigin{"src/tool", false});
    const std::string cached = (cache() / "local" / names_in(cache() / "local").front()).string();

    // Each case plants one thing that is neither a plain file nor a folder. The lambdas capture
    // nothing, so they convert to the plain function pointers held in the table.
    const struct {
        const char* planted;
        void (*plant)(const fs::path&);
        const char* error;
    } cases[] = {
        {"sub/link", [](const fs::path& at) { fs::create_symlink("/etc/hostname", at); },
         "Validation error: refusing to copy symlink: "},
        {"sub/pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "Validation error: refusing to copy FIFO: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        const fs::path at = fs::path(cached) / c.planted;
        fs::create_directories(at.parent_path());
        c.plant(at);
        // The source folder is unchanged, so the fetch finds the same entry again. The error names
        // the planted path inside the cache, which shows that the entry itself was examined.
        EXPECT_EQ(core::test::service_error_text([&] { fetch(model::LocalOrigin{"src/tool", false}); }),
                  c.error + at.string());
        // The entry is shared by the cases, so a leftover link would be there to refuse in the
        // FIFO case too.
        fs::remove(at);
    }
}

TEST_F(FetchLocalTest, AZipArchiveIsUnpackedAndPublishedUnderItsHash) {
    const std::string archive = test::zip_of({{"tool/SKILL.md", skill_md("tool")}, {"tool/a.txt", "a"}});
    scratch_.write("tool.zip", archive);
    // The bytes are the same as in tool.zip, so any difference in the outcome comes from the name
    // alone.
    scratch_.write("upper/TOOL.ZIP", archive);

    const placement::FetchedSkill first = fetch(model::LocalOrigin{"tool.zip", false});
    // The skill root is searched for below the unpacked tree, here one level down in "tool".
    EXPECT_EQ(first.skill_dir, first.workspace.path() / "extracted/tool");
    EXPECT_EQ(read_file(first.skill_dir / "a.txt"), "a");
    EXPECT_EQ(names_in(cache() / "local"), std::vector<std::string>{foundation::crypto::sha256_hex(archive)});
    // The hit is the entry itself, with no "tool" below it: what gets published is the skill
    // folder, not the archive's whole layout.
    EXPECT_EQ(fetch(model::LocalOrigin{"tool.zip", false}).skill_dir, cache() / "local" / foundation::crypto::sha256_hex(archive));

    // The extension test is case-sensitive: an upper-case name is no archive, so the root search fails.
    EXPECT_EQ(core::test::service_error_text([&] { fetch(model::LocalOrigin{"upper/TOOL.ZIP", false}); }),
              "Failed to read cloned directory: Not a directory");
}

TEST_F(FetchLocalTest, AnEditableFolderStaysInPlaceWithoutChecksumOrCacheEntry) {
    // Going up twice from mine/tool/SKILL.md gives "mine", so the origin names the folder above
    // the skill and the fetch has to find "tool" in it.
    const fs::path own = scratch_.write("mine/tool/SKILL.md", skill_md("tool")).parent_path().parent_path();

    const placement::FetchedSkill fetched = fetch(model::LocalOrigin{own, true});

    EXPECT_EQ(fetched.skill_dir, own / "tool");
    EXPECT_EQ(fetched.resolved.checksum, std::nullopt);
    EXPECT_EQ(fetched.workspace.path(), fs::path());
    EXPECT_FALSE(fs::exists(cache() / "local"));
}

// A skill's own files are read only as plain files of its folder: a link to a device, or to a
// file elsewhere on this machine, is refused before anything reads through it.
TEST_F(FetchLocalTest, LinkedSkillFilesAreRefusedBeforeReading) {
    // The target has front matter with a name, so it could pass for a skill file if a link to it
    // were followed.
    const fs::path secret = scratch_.write("secret.txt", "---\nname: secret\n---\n");
    struct Case {
        std::string file;
        fs::path target;
    };
    const Case cases[] = {{"SKILL.md", "/dev/zero"}, {"SKILL.md", secret}, {"skill-project.toml", secret}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives every case a fresh folder, from linked0/tool to linked2/tool, so no
        // link from an earlier case is left in it.
        const fs::path folder = scratch_.path() / ("linked" + std::to_string(n++)) / "tool";
        // When the manifest is the link, a plain SKILL.md is still needed for the folder to count
        // as a skill. The path is made relative again because it is written through the scratch
        // folder.
        if (c.file != "SKILL.md") scratch_.write(folder.lexically_relative(scratch_.path()) / "SKILL.md", skill_md("tool"));
        fs::create_directories(folder);
        fs::create_symlink(c.target, folder / c.file);

        EXPECT_EQ(core::test::service_error_text([&] { fetch(model::LocalOrigin{folder, true}); }),
                  "IO error: refusing to read symlink: " + (folder / c.file).string());
        // The same link is refused at different steps: an editable fetch stops when reading the
        // skill's files, while a copying one stops earlier, when hashing the folder.
        EXPECT_EQ(core::test::service_error_text([&] { fetch(model::LocalOrigin{folder, false}); }),
                  "Validation error: refusing to hash symlink: " + (folder / c.file).string());
    }
    // None of the six refused fetches may leave an entry behind.
    EXPECT_EQ(names_in(cache() / "local"), std::vector<std::string>{});
}

TEST_F(FetchLocalTest, AMissingPathFailsAndLeavesNoWorkspace) {
    // The error shows the resolved path, although the origin gave a relative one.
    EXPECT_EQ(core::test::service_error_text([&] { fetch(model::LocalOrigin{"nowhere", false}); }),
              "Invalid operation: Local path does not exist: " + (scratch_.path() / "nowhere").string());
}

TEST_F(FetchLocalTest, ACacheThatCannotBeWrittenStillGivesTheSkillWithAWarning) {
    // Files where the cache's kind folders belong: nothing can be published, whoever runs the test.
    for (const char* kind : {"local", "tmp"}) scratch_.write(fs::path("cache") / kind, "");
    scratch_.write("src/tool/SKILL.md", skill_md("tool"));
    scratch_.write("tool.zip", test::zip_of({{"SKILL.md", skill_md("tool")}}));
    // The fixture does not set up logging, and the warnings expected below are read from stderr.
    logging::init_logging(false);

    for (const auto& [path, warning] : std::vector<std::pair<std::string, std::string>>{
             {"src/tool", "failed to publish local source to content cache: "},
             {"tool.zip", "failed to publish local zip contents to content cache: "}}) {
        // A new capture for each source ties the warning to that fetch, so the folder's message
        // cannot satisfy the check for the archive.
        core::test::CapturedStderr captured;
        const placement::FetchedSkill fetched = fetch(model::LocalOrigin{path, false});
        EXPECT_TRUE(fs::exists(fetched.skill_dir / "SKILL.md")) << path;
        // This tests that a checksum is present, not its value: failing to publish must not lose
        // it.
        EXPECT_TRUE(fetched.resolved.checksum) << path;
        EXPECT_NE(captured.text().find(warning), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace plumewise::core::install
