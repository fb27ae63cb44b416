/*
 * Checks that folder digests are remembered, so that repeated questions about a folder do not read
 * it again. The tests wrap the two real digest functions in counters and compare the counts after
 * a series of calls. They cover a folder reached by several paths, failures that are remembered
 * like results, and digests computed ahead of their use.
 */
#include "plumewise/core/model/folder_digests.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Digests that count how often each form reads a folder, from any thread.
struct CountingDigests {
    std::atomic<int> current_readings = 0;
    std::atomic<int> legacy_readings = 0;
    // Current form first, legacy form second. Both lambdas hold this object's address, so it must
    // stay where it was built; the atomic members already rule out copying it.
    FolderDigests digests{[this](const fs::path& folder) {
                              ++current_readings;
                              return content_digest_v2(folder);
                          },
                          [this](const fs::path& folder) {
                              ++legacy_readings;
                              return legacy_content_digest(folder);
                          }};
};

TEST(FolderDigests, ReadEachFolderOncePerFormWhateverPathLeadsToIt) {
    ScratchDir dir;
    dir.write("skills/a/SKILL.md", "a");
    fs::create_directory_symlink(dir.path() / "skills/a", dir.path() / "link");
    CountingDigests counted;
    const std::string current = content_digest_v2(dir.path() / "skills/a");
    const std::string legacy = legacy_content_digest(dir.path() / "skills/a");

    // Two candidates of the current form cost one reading. The next call finds that result through
    // another spelling of the path, and the legacy digest then causes the single legacy reading,
    // through the link.
    EXPECT_TRUE(counted.digests.matches_any({"sha256-tree-v2:" + std::string(64, '0'), current}, dir.path() / "skills/a"));
    EXPECT_TRUE(counted.digests.matches(dir.path() / "skills/./a", current));
    EXPECT_TRUE(counted.digests.matches(dir.path() / "link", legacy));
    EXPECT_FALSE(counted.digests.matches(dir.path() / "skills/a", std::string(64, 'b')));
    EXPECT_EQ(counted.current_readings, 1);
    EXPECT_EQ(counted.legacy_readings, 1);
}

TEST(FolderDigests, RememberAFailureAndThrowItAgain) {
    ScratchDir dir;
    CountingDigests counted;
    const fs::path missing = dir.path() / "missing";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            counted.digests.current(missing);
            ADD_FAILURE() << "a missing folder has no digest";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Validation);
        }
    }
    EXPECT_EQ(counted.current_readings, 1);
    // The missing folder makes this throw instead of answering false. With no candidates, as in
    // the next line, there is nothing to compare, so the answer is false and the folder's failure
    // does not surface.
    EXPECT_THROW(counted.digests.matches_any({std::string(64, 'a')}, missing), ServiceError);
    EXPECT_FALSE(counted.digests.matches_any({}, missing));
}

// Digests computed ahead, side by side, are the ones current() gives later without reading the
// folder again; a failure waits for its folder's turn, and a folder reached by two paths is read
// once.
TEST(FolderDigests, ComputedAheadTheyAreReadOnceAndFailuresWaitForTheirTurn) {
    ScratchDir dir;
    std::vector<std::string> folders;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        dir.write(std::string("skills/") + name + "/SKILL.md", name);
        dir.write(std::string("skills/") + name + "/references/guide.md", std::string(name) + " guide");
        folders.push_back(dir.path() / "skills" / name);
    }
    folders.push_back(dir.path() / "missing");
    // Another spelling of skills/a, which must not add a reading.
    folders.push_back(dir.path() / "skills/./a");
    CountingDigests counted;
    // Remembers e before the batch and brings the count to 1. The batch then adds a, b, c, d and
    // the failed attempt at missing, which makes 6.
    counted.digests.current(dir.path() / "skills/e");

    counted.digests.compute_current_ahead({folders.begin(), folders.end()});
    EXPECT_EQ(counted.current_readings, 6) << "e was remembered; a is read once";
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        EXPECT_EQ(counted.digests.current(dir.path() / "skills" / name), content_digest_v2(dir.path() / "skills" / name))
            << name;
    }
    // The batch call itself did not throw for this folder; its failure comes out only here, and
    // from memory, as the unchanged count below shows.
    EXPECT_THROW(counted.digests.current(dir.path() / "missing"), ServiceError);
    EXPECT_EQ(counted.current_readings, 6);
}

}  // namespace
}  // namespace plumewise::core::model
