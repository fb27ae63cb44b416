/*
 * Checks the lock file carried inside a bundle archive, from the digest that seals a release to
 * the text form and its comparison. Resolved members are turned into lock entries, the entries are
 * hashed together with id and version into a release digest, and the whole is rendered as TOML and
 * parsed back. The digest test rebuilds the hashed byte stream by hand, so any change to the order
 * or framing of the fields fails here, where it would otherwise invalidate existing archives.
 */
#include "plumewise/core/bundles/bundle_archive_lock.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::core::bundles {
namespace {

using core::test::error_text;

// The two digest forms in use: the current one carries a prefix that names its scheme, the legacy
// one is bare hex.
const std::string kDigestA = "sha256-tree-v2:" + std::string(64, 'a');
const std::string kDigestB = std::string(64, 'b');

/// The release digest's byte stream, written out field by field.
std::string field(const std::string& bytes) {
    std::string out;
    // Writes the length as eight bytes, highest first: 19 becomes seven zero bytes and 0x13. The
    // prefix keeps fields apart, so "ab" then "c" can't give the same stream as "a" then "bc".
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((bytes.size() >> shift) & 0xff));
    return out + bytes;
}

TEST(ComputeReleaseDigest, IsTheSha256OfTheLengthPrefixedFields) {
    // The map orders the members by id, so acme/a is hashed before b although it is written second
    // here.
    const std::map<std::string, BundleArchiveLockMember> members{{"b", {kDigestB, false}}, {"acme/a", {kDigestA, true}}};
    const std::string stream = field("plumewise-bundle-v1") + field("team") + field("1.2.0") + field("acme/a") +
                               field(kDigestA) + field("overridable") + field("b") + field(kDigestB) + field("required");
    // The format name has 19 characters, hence 0x13. The explicit length of 8 is needed because
    // the literal starts with a NUL and would otherwise become an empty string.
    ASSERT_EQ(stream.substr(0, 8), std::string("\0\0\0\0\0\0\0\x13", 8));
    EXPECT_EQ(compute_release_digest("team", "1.2.0", members), foundation::crypto::sha256_hex(stream));

    EXPECT_EQ(compute_release_digest("team", "1.2.0", {}),
              foundation::crypto::sha256_hex(field("plumewise-bundle-v1") + field("team") + field("1.2.0")));

    // The policy word is part of the stream, so turning required into overridable makes another
    // release.
    auto changed_policy = members;
    changed_policy.at("b").overridable = true;
    EXPECT_NE(compute_release_digest("team", "1.2.0", changed_policy), compute_release_digest("team", "1.2.0", members));
    // The digest is hashed as text: the same 64 hex digits without the prefix give another release
    // digest.
    auto legacy_form = members;
    legacy_form.at("acme/a").digest = std::string(64, 'a');
    EXPECT_NE(compute_release_digest("team", "1.2.0", legacy_form), compute_release_digest("team", "1.2.0", members));
}

TEST(BuildBundleArchiveLock, TakesTheChosenDigestOfEveryResolvedMember) {
    // The descriptor names only a. The member dep is known from the resolved members alone and
    // still has to appear in the lock, as required.
    const BundleDescriptor bundle{"plumewise-bundle-v1", "team", "1.2.0", {{"a", {true}}}};
    const BundleMembers members{{"a", {"a", "/x/a", {kDigestA, std::string(64, 'a')}, true}},
                                {"dep", {"dep", "/x/dep", {"sha256-tree-v2:" + kDigestB, kDigestB}, false}}};

    const BundleArchiveLock current = build_bundle_archive_lock(bundle, members, DigestForm::Current);
    EXPECT_EQ(current.format, "plumewise-bundle-lock-v1");
    EXPECT_EQ(current.id, "team");
    EXPECT_EQ(current.version, "1.2.0");
    EXPECT_EQ(current.members, (std::map<std::string, BundleArchiveLockMember>{
                                   {"a", {kDigestA, true}}, {"dep", {"sha256-tree-v2:" + kDigestB, false}}}));
    EXPECT_EQ(current.release_digest, compute_release_digest("team", "1.2.0", current.members));

    const BundleArchiveLock legacy = build_bundle_archive_lock(bundle, members, DigestForm::Legacy);
    EXPECT_EQ(legacy.members.at("dep").digest, kDigestB);
    EXPECT_NE(legacy.release_digest, current.release_digest);
}

TEST(BundleArchiveLockText, RendersTheFixedLayoutAndReadsAnyLayout) {
    BundleArchiveLock lock{"plumewise-bundle-lock-v1", "team", "1.2.0", std::string(64, 'c'),
                           {{"acme/a", {kDigestA, true}}, {"b", {kDigestB, false}}}};
    // TOML allows b as a bare key, but the slash in acme/a forces quotes.
    const std::string text = render_bundle_archive_lock(lock);
    EXPECT_EQ(text, "format = \"plumewise-bundle-lock-v1\"\nid = \"team\"\nversion = \"1.2.0\"\nrelease_digest = \"" +
                        std::string(64, 'c') + "\"\n\n[members.\"acme/a\"]\ndigest = \"" + kDigestA +
                        "\"\noverridable = true\n\n[members.b]\ndigest = \"" + kDigestB + "\"\noverridable = false\n");
    EXPECT_EQ(parse_bundle_archive_lock(text), lock);

    // The header has to come before this part, because in TOML a key that follows a table heading
    // belongs to that table.
    const std::string reordered = "extra = 1\n[members.b]\noverridable = false\ndigest = \"" + kDigestB +
                                  "\"\nnote = \"kept out\"\n[members.\"acme/a\"]\ndigest = \"" + kDigestA +
                                  "\"\noverridable = true\n";
    const std::string header = "release_digest = \"" + std::string(64, 'c') +
                               "\"\nversion = \"1.2.0\"\nid = \"team\"\nformat = \"plumewise-bundle-lock-v1\"\n";
    EXPECT_EQ(parse_bundle_archive_lock(header + reordered), lock);
    EXPECT_EQ(render_bundle_archive_lock(parse_bundle_archive_lock(header + reordered)), text) << "extra keys are lost";
}

TEST(BundleArchiveLockText, RefusesMissingKeys) {
    const std::string member = "[members.a]\ndigest = \"d\"\noverridable = true\n";
    struct Case {
        std::string text;
        std::string error;
    };
    // Values such as "f" and "r" are not checked at this stage; the parser asks only for the
    // presence and type of the keys. A lock without any members table is refused too.
    const Case cases[] = {
        {"format = \"f\"\nid = \"i\"\nversion = \"v\"\n" + member, "missing field `release_digest`"},
        {"format = \"f\"\nid = \"i\"\nversion = \"v\"\nrelease_digest = \"r\"\n[members.a]\ndigest = \"d\"\n",
         "missing field `overridable`"},
        {"format = \"f\"\nid = \"i\"\nversion = \"v\"\nrelease_digest = \"r\"\n", "missing field `members`"},
        {"format = 1\nid = \"i\"\nversion = \"v\"\nrelease_digest = \"r\"\n" + member, "invalid type: integer `1`"},
        {"format = [\n", "TOML parse error"},
    };
    for (const Case& c : cases) {
        const std::string text = error_text([&] { parse_bundle_archive_lock(c.text); });
        EXPECT_NE(text.find(c.error), std::string::npos) << c.text << "\n" << text;
    }
}

TEST(BundleArchiveLockMatches, ComparesMembersAndReleaseDigestOnly) {
    const BundleArchiveLock lock{"plumewise-bundle-lock-v1", "team", "1.2.0", "r", {{"a", {kDigestA, true}}}};
    BundleArchiveLock other = lock;
    other.format = "other";
    other.id = "renamed";
    other.version = "9.9.9";
    EXPECT_TRUE(lock.matches(other));

    // Asks in both directions, so a comparison that looks only at the members of one side would be
    // caught when the other side has one more.
    const auto differs = [&](auto change) {
        BundleArchiveLock changed = lock;
        change(changed);
        return !lock.matches(changed) && !changed.matches(lock);
    };
    EXPECT_TRUE(differs([](BundleArchiveLock& l) { l.release_digest = "s"; }));
    EXPECT_TRUE(differs([](BundleArchiveLock& l) { l.members.at("a").overridable = false; }));
    EXPECT_TRUE(differs([](BundleArchiveLock& l) { l.members.at("a").digest = kDigestB; }));
    EXPECT_TRUE(differs([](BundleArchiveLock& l) { l.members.emplace("b", BundleArchiveLockMember{kDigestB, false}); }));
    // The same number of members with the same value but another id, which a comparison of counts
    // and values alone would let through.
    EXPECT_TRUE(differs([](BundleArchiveLock& l) {
        l.members.clear();
        l.members.emplace("z", BundleArchiveLockMember{kDigestA, true});
    }));
}

}  // namespace
}  // namespace plumewise::core::bundles
