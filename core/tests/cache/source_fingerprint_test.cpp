/*
 * Pins down the fingerprint of a local source folder: the SHA-256 of its files, each framed as
 * path length, path, content length and content, in byte order of the paths. One test rebuilds
 * that byte string by hand, one compares the fingerprints of small trees, and one checks what is
 * refused.
 */
#include "plumewise/core/cache/source_fingerprint.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;

// Writes the low byte first by shifting, so the result does not depend on the host's byte order: 1
// becomes 01 followed by seven zero bytes.
std::string le64(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i, value >>= 8) bytes.push_back(static_cast<char>(value & 0xff));
    return bytes;
}

// The lengths mark where path and content end. Without them, path "ab" with content "c" would give
// the same bytes as path "a" with content "bc".
std::string framed(std::string_view path, std::string_view content) {
    return le64(path.size()) + std::string(path) + le64(content.size()) + std::string(content);
}

// Sorting whole strings differs from comparing paths part by part, where "a" would put a/b ahead
// of a-b. 'B' is 0x42 and precedes 'a', 0x61. The invalid byte \xff is hashed as the three-byte
// replacement character, so that path counts as 6 bytes, not 4.
TEST(LocalSourceFingerprint, HashesFilesInByteOrderOfTheirPaths) {
    testing::ScratchDir dir;
    dir.write("a/b", "nested");
    dir.write("a-b", "dash");  // '-' sorts before '/', so this file comes first
    dir.write("B", "upper");
    dir.write("bad\xff", "");
    const std::string expected =
        framed("B", "upper") + framed("a-b", "dash") + framed("a/b", "nested") + framed("bad\xEF\xBF\xBD", "");
    EXPECT_EQ(local_source_fingerprint(dir.path()), foundation::crypto::sha256_hex(expected));
}

TEST(LocalSourceFingerprint, FollowsTheFilesAndNothingElse) {
    testing::ScratchDir base;
    const auto tree = [&](const std::string& name, const std::map<std::string, std::string>& files) {
        // Needed for the tree without files, where no write would create the folder.
        fs::create_directories(base.path() / name);
        for (const auto& [file, content] : files) base.write(fs::path(name) / file, content);
        return local_source_fingerprint(base.path() / name);
    };
    const std::map<std::string, std::string> skill = {{"SKILL.md", "# tool"}, {"lib/x.py", "print(1)"}};
    const std::string original = tree("original", skill);

    EXPECT_EQ(tree("same-files", skill), original);
    EXPECT_EQ(original.size(), 64u);
    // Made before `tree` runs, which adds the files to the existing folder and leaves the empty
    // one in place.
    fs::create_directories(base.path() / "with-empty-folder" / "empty");
    EXPECT_EQ(tree("with-empty-folder", skill), original);
    EXPECT_NE(tree("renamed", {{"SKILL.md", "# tool"}, {"lib/y.py", "print(1)"}}), original);
    EXPECT_NE(tree("one-byte", {{"SKILL.md", "# tool"}, {"lib/x.py", "print(2)"}}), original);
    // One 'l' moves from the end of the first file to the start of the second. The contents joined
    // together are still "# toolprint(1)", yet the fingerprint must change.
    EXPECT_NE(tree("moved-boundary", {{"SKILL.md", "# too"}, {"lib/x.py", "lprint(1)"}}), original);
    EXPECT_EQ(tree("empty", {}), foundation::crypto::sha256_hex(""));
}

TEST(LocalSourceFingerprint, RefusesLinksAndUnreadableFolders) {
    testing::ScratchDir dir;
    dir.write("skill/SKILL.md", "x");
    fs::create_directories(dir.path() / "skill" / "deep");
    // The target resolves to skill/SKILL.md, an existing file inside the source, so the refusal is
    // about the link itself and not about where it leads.
    fs::create_symlink("../SKILL.md", dir.path() / "skill" / "deep" / "alias");
    EXPECT_EQ(service_error_text([&] { local_source_fingerprint(dir.path() / "skill"); }),
              "Validation error: refusing to hash symlink: " + (dir.path() / "skill" / "deep" / "alias").string());
    // Takes the reason from the standard library, so the test does not depend on one platform's
    // wording.
    EXPECT_EQ(service_error_text([&] { local_source_fingerprint(dir.path() / "missing"); }),
              "IO error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
}  // namespace plumewise::core::cache
