/*
 * Checks verify_sums_signature with real minisign keys and signatures made in a scratch directory.
 * signature_by() signs the SHA256SUMS file and returns the signature text, which the tests pass on
 * whole or damage by small string edits. failure() turns the result into a string, so a pass and
 * each refusal can be compared with exact messages. A bad signature and a bad public key have
 * different messages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

// The digest is far too short for SHA-256 and still verifies: the signature covers the bytes of
// the list, whatever they say.
constexpr std::string_view kSums = "0123  plumewise-x86_64-unknown-linux-gnu.tar.gz\n";
constexpr const char* kRefusal = "SHA256SUMS.minisig does not verify against the application's public key: ";

// Two keys made by minisign, and a SHA256SUMS signed by the first.
class SumsSignatureTest : public ::testing::Test {
protected:
    // Both keys are made inside dir_, so dir_ must be declared before them. The sums file has to
    // exist before signature_by() is called.
    SumsSignatureTest() : key_(dir_.path(), "release"), other_key_(dir_.path(), "other") {
        sums_ = dir_.write("SHA256SUMS", std::string(kSums));
    }

    // Signing leaves its result beside the sums file with ".minisig" appended. Returning the text,
    // not the path, lets a test hold several signatures of the same file.
    std::string signature_by(const testing::MinisignKey& key, bool legacy = false) const {
        key.sign(sums_, "timestamp:1 file:SHA256SUMS", legacy);
        return testing::read_file(fs::path(sums_.string() + ".minisig"));
    }

    // The message of the check, or "" when it passes.
    static std::string failure(std::string_view sums, std::string_view signature, std::string_view key) {
        // Only SelfInstallError becomes text; an exception of another type escapes and fails the
        // test.
        try {
            verify_sums_signature(sums, signature, key);
            return "";
        } catch (const SelfInstallError& error) {
            return error.what();
        }
    }

    testing::ScratchDir dir_;
    testing::MinisignKey key_;
    testing::MinisignKey other_key_;
    fs::path sums_;
};

TEST_F(SumsSignatureTest, AcceptsMinisignsSignatureWithTheKeyFileOrItsLine) {
    const std::string signature = signature_by(key_);
    EXPECT_EQ(failure(kSums, signature, key_.public_key_file()), "");
    EXPECT_EQ(failure(kSums, signature, key_.public_key_line()), "");
    EXPECT_EQ(minisign_public_key_error(key_.public_key_file()), std::nullopt);
}

TEST_F(SumsSignatureTest, RefusesEachWayASignatureCanFail) {
    const std::string good = signature_by(key_);
    const std::string legacy = signature_by(key_, true);
    const std::string by_other_key = signature_by(other_key_);
    std::string changed_comment = good;
    // "timestamp:1" is 11 characters long, so just one digit changes. The trusted comment is
    // itself signed, so this must fail like changed sums do.
    changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:2");
    std::string truncated_line = good;
    // Cuts the last four characters before the line break. What remains is still whole base64
    // groups, so the refusal comes from the decoded length, not from broken base64.
    truncated_line.erase(truncated_line.find("\ntrusted comment") - 4, 4);
    std::string changed_sums(kSums);
    changed_sums[0] = '1';
    // For "three lines", the search starts at size - 2 to step over the final line break, and so
    // finds the break before the fourth line and cuts there.
    const struct {
        const char* what;
        std::string sums;
        std::string signature;
        const char* reason;
    } cases[] = {
        {"legacy", std::string(kSums), legacy, "Unexpected signature algorithm"},
        {"other key", std::string(kSums), by_other_key,
         "The signature was created with a different key than the one provided"},
        {"changed SHA256SUMS", changed_sums, good, "The signature verification failed"},
        {"changed trusted comment", std::string(kSums), changed_comment, "The signature verification failed"},
        {"truncated signature line", std::string(kSums), truncated_line, "Invalid encoding in minisign data"},
        {"three lines", std::string(kSums), good.substr(0, good.rfind('\n', good.size() - 2)),
         "Invalid encoding in minisign data"},
        {"no signature", std::string(kSums), "", "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.sums, c.signature, key_.public_key_file()), std::string(kRefusal) + c.reason) << c.what;
    }
}

TEST_F(SumsSignatureTest, BaseSixtyFourIsReadOnlyInItsCanonicalForm) {
    const std::string good = signature_by(key_);
    // Start of the second line, where the signature's base64 begins. The edits at line + 5
    // therefore land inside the encoded data and not in the comment above it.
    const std::size_t line = good.find('\n') + 1;
    const std::size_t padding = good.find("=\n", line);
    // Without this stop, erase() below would be given npos and throw std::out_of_range instead of
    // showing the signature text.
    ASSERT_NE(padding, std::string::npos) << good;
    const struct {
        const char* what;
        std::string signature;
    } cases[] = {
        {"padding left out", std::string(good).erase(padding, 1)},
        {"a character outside the alphabet", std::string(good).replace(line + 5, 1, "-")},
        {"a blank inside", std::string(good).insert(line + 5, " ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(kSums, c.signature, key_.public_key_file()),
                  std::string(kRefusal) + "Invalid encoding in minisign data")
            << c.what;
    }
}

// The signature is a good one, so the key alone can cause the error, and the message has no
// kRefusal prefix. The keys tried are plain junk, a line cut by four characters, and a valid line
// under a first line that is not a comment.
TEST_F(SumsSignatureTest, AKeyThatDoesNotReadIsTheApplicationsFault) {
    const std::string signature = signature_by(key_);
    const std::string line = key_.public_key_line();
    for (const std::string& key : {std::string("x"), line.substr(0, line.size() - 4),
                                   "not a comment\n" + line + "\n"}) {
        EXPECT_EQ(failure(kSums, signature, key),
                  "the application's minisign public key is invalid: Invalid encoding in minisign data")
            << key;
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
