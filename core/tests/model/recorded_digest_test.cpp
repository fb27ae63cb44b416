/*
 * Checks how a digest text recorded for a skill folder is judged against the folder's present
 * content. A recorded text has one of two forms, a bare SHA-256 in hex (the legacy form) or a hash
 * behind the "sha256-tree-v2:" prefix, and a folder may match through either. The tests compute
 * real digests of a small scratch folder and hand them back as they are, altered, or after the
 * folder has changed. The test of the legacy notice needs a process to itself, because an earlier
 * legacy match would already have used up the single notice.
 */
#include "plumewise/core/model/recorded_digest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The lambda takes unsigned char because std::toupper is undefined for the negative values a plain
// char may hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST(RecordedDigest, LegacyFormIsSixtyFourLowerCaseHexDigits) {
    const std::string hex64(64, 'a');
    EXPECT_TRUE(is_sha256_hex(hex64));
    EXPECT_TRUE(is_sha256_hex(std::string(32, '0') + std::string(32, 'f')));
    EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
    EXPECT_FALSE(is_sha256_hex(std::string(65, 'a')));
    // The length is right here, so only the character check can refuse it: g is the first letter
    // past the hex digits.
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + 'g'));
    EXPECT_FALSE(is_sha256_hex("sha256-tree-v2:" + hex64));
}

TEST(RecordedDigest, MatchesEitherFormExactly) {
    ScratchDir dir;
    dir.write("SKILL.md", "---\nname: x\n---\n");
    const std::string v2 = content_digest_v2(dir.path());
    const std::string legacy = legacy_content_digest(dir.path());
    EXPECT_TRUE(content_digest_matches(dir.path(), v2));
    EXPECT_TRUE(content_digest_matches(dir.path(), legacy));

    // The prefix is cut off so that the bare v2 digits can be tried alone, which must not pass as
    // a legacy digest, and so that only the digits are upper-cased below.
    const std::string v2_hex = v2.substr(kContentDigestV2Prefix.size());
    for (const std::string& never : {upper(legacy), legacy.substr(1), legacy + "0", v2_hex,
                                     std::string(kContentDigestV2Prefix) + upper(v2_hex), " " + v2, v2 + "\n"}) {
        EXPECT_FALSE(content_digest_matches(dir.path(), never)) << never;
    }
    dir.write("SKILL.md", "changed");
    EXPECT_FALSE(content_digest_matches(dir.path(), v2));
    EXPECT_FALSE(content_digest_matches(dir.path(), legacy));
}

TEST(RecordedDigest, LegacyMatchWarnsOncePerProcess) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // each notice is given once per process
    // Both variables are set before logging starts, so that neither colour codes nor a filter from
    // the caller's environment alters the captured text.
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    const plumewise::testing::ScopedEnv no_filter(std::string(logging::kLogFilterEnvVar), std::nullopt);
    logging::init_logging(false);
    ScratchDir dir;
    dir.write("f", "content");
    const std::string legacy = legacy_content_digest(dir.path());

    ::testing::internal::CaptureStderr();
    // Sixty-four zeros have the legacy form but are not this folder's digest: the notice depends
    // on a match, not on the form.
    EXPECT_FALSE(content_digest_matches(dir.path(), std::string(64, '0')));
    const std::string after_mismatch = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(after_mismatch, "");

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(content_digest_matches(dir.path(), legacy));
    // With the call above, up to three legacy matches happen, yet one notice is expected.
    EXPECT_TRUE(digest_matches_all({legacy, legacy}, dir.path()));
    const std::string after_matches = ::testing::internal::GetCapturedStderr();
    const std::string notice = "accepted a legacy content digest written by an older plumewise";
    ASSERT_NE(after_matches.find(notice), std::string::npos) << after_matches;
    // The first and last positions are equal only if the text occurs once; the assertion before
    // rules out that both are npos.
    EXPECT_EQ(after_matches.find(notice), after_matches.rfind(notice));
}

TEST(RecordedDigest, ConflictsOnlyBetweenDigestsOfOneForm) {
    const std::string v2a = "sha256-tree-v2:" + std::string(64, 'a');
    const std::string v2b = "sha256-tree-v2:" + std::string(64, 'b');
    const std::string legacy = std::string(64, 'c');
    const std::string other_legacy = std::string(64, 'd');
    EXPECT_FALSE(has_conflicting_digests({}));
    EXPECT_FALSE(has_conflicting_digests({v2a, v2a}));
    EXPECT_FALSE(has_conflicting_digests({v2a, legacy}));
    EXPECT_TRUE(has_conflicting_digests({v2a, v2b}));
    // The two legacy digests differ with a v2 digest between them, so comparing neighbours alone
    // would miss the conflict.
    EXPECT_TRUE(has_conflicting_digests({legacy, v2a, other_legacy}));
}

TEST(RecordedDigest, MatchesAllStopsAtTheFirstMismatchAndPassesFailures) {
    ScratchDir dir;
    dir.write("f", "x");
    const fs::path missing = dir.path() / "missing";
    // An empty list matches without touching the folder; with one digest to check, the same
    // missing path throws below.
    EXPECT_TRUE(digest_matches_all({}, missing));
    const std::string v2 = content_digest_v2(dir.path());
    EXPECT_TRUE(digest_matches_all({v2, legacy_content_digest(dir.path())}, dir.path()));
    EXPECT_FALSE(digest_matches_all({v2, "different"}, dir.path()));
    EXPECT_THROW(digest_matches_all({v2}, missing), ServiceError);
}

}  // namespace
}  // namespace plumewise::core::model
