/*
 * Checks when a selected skill counts as matching a digest from a lock. A match comes either from
 * equal checksum text or from the skill's folder, whose current and legacy digests are both
 * accepted.
 */
#include "plumewise/core/resolution/locked_digest.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::resolution {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

SelectedSkill selected(const fs::path& folder, std::optional<std::string> checksum) {
    placement::FetchedSkill fetched{folder, lock::Resolved{"1.0.0", std::nullopt, std::move(checksum)},
                                     placement::FetchWorkspace::create()};
    return SelectedSkill{
        placement::InstalledSkill{model::LocalOrigin{folder, false}, std::move(fetched), "x", {}}, model::LocalOrigin{folder, false}, {}, {}, {}, 0};
}

TEST(LockedDigest, MatchesByTextOrByTheFolderInEitherForm) {
    ScratchDir dir;
    dir.write("x/SKILL.md", "---\nname: x\n---\n");
    const fs::path folder = dir.path() / "x";
    const std::string current = model::content_digest_v2(folder);
    const std::string legacy = model::legacy_content_digest(folder);

    // Without a recorded checksum there is no match, even though the digest is the folder's own.
    EXPECT_FALSE(locked_digest_matches(selected(folder, std::nullopt), current));
    // The folder does not exist, so equal text must be enough by itself.
    EXPECT_TRUE(locked_digest_matches(selected(dir.path() / "missing", "recorded"), "recorded"));
    // The texts differ in the next two checks, so the folder has to link the two forms, in either
    // direction.
    EXPECT_TRUE(locked_digest_matches(selected(folder, legacy), current));
    EXPECT_TRUE(locked_digest_matches(selected(folder, current), legacy));
    EXPECT_FALSE(locked_digest_matches(selected(folder, current), std::string(64, '0')));
}

}  // namespace
}  // namespace plumewise::core::resolution
