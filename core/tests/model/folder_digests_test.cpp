#include "plumewise/core/model/folder_digests.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Digests that count how often each form reads a folder.
struct CountingDigests {
    int current_readings = 0;
    int legacy_readings = 0;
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
    EXPECT_THROW(counted.digests.matches_any({std::string(64, 'a')}, missing), ServiceError);
    EXPECT_FALSE(counted.digests.matches_any({}, missing));
}

}  // namespace
}  // namespace plumewise::core
