/*
 * Checks that an archive is accepted only when its SHA-256 digest agrees with the line for its
 * name in a SHA256SUMS text. The fixture writes an archive and its sums file once per test and
 * keeps the line and the digest, from which the tables build their variants. Each row goes through
 * failure, where an empty string means success.
 */
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because toupper is undefined for the negative values a plain
// char can hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The archive and the line sha256sum prints for it.
class ArchiveDigestTest : public ::testing::Test {
protected:
    ArchiveDigestTest() {
        // More than one hashing block, so that the blocks are joined right.
        archive_ = dir_.write("x.tar.gz", std::string(200'000, 'a') + "end");
        testing::write_sha256sums(dir_.path(), {"x.tar.gz"});
        line_ = testing::read_file(dir_.path() / "SHA256SUMS");
        // A SHA-256 digest is 64 hex digits, and it opens the line.
        digest_ = line_.substr(0, 64);
    }

    // The name looked up is fixed, so a row can vary the listing and the archive's path apart from
    // each other.
    std::string failure(std::string_view sums, const fs::path& archive) const {
        try {
            verify_archive_digest(archive, "x.tar.gz", sums);
            return "";
        } catch (const SelfInstallError& error) {
            return error.what();
        }
    }

    testing::ScratchDir dir_;
    fs::path archive_;
    std::string line_;
    std::string digest_;
};

TEST_F(ArchiveDigestTest, AcceptsTheListedDigestInEveryFormOfLine) {
    // With one digit missing this is no valid listing, so the search must go on to the good line
    // after it.
    const std::string bad_first = digest_.substr(1) + "  x.tar.gz\n";
    const struct {
        const char* what;
        std::string sums;
    } cases[] = {
        {"as sha256sum wrote it", line_},
        {"upper case with a star", upper(digest_) + " *x.tar.gz\n"},
        {"CRLF among other lines", "no white space\r\n" + digest_ + "  y.tar.gz\r\n" + digest_ + "  x.tar.gz\r\n"},
        {"trailing blanks, no line feed", digest_ + "\tx.tar.gz  \t"},
        {"a 63-digit line first", bad_first + line_},
        {"a non-hex line first", "g" + digest_.substr(1) + "  x.tar.gz\n" + line_},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.sums, archive_), "") << c.what;
}

// The first row names an absent archive and still expects "not listed", so the listing is
// consulted before the file is read. Among well-formed lines for a name the first decides, even if
// a later one would match.
TEST_F(ArchiveDigestTest, NamesWhatDoesNotMatch) {
    const std::string zeros(64, '0');
    const fs::path absent = dir_.path() / "absent.tar.gz";
    const struct {
        const char* what;
        std::string sums;
        fs::path archive;
        std::string error;
    } cases[] = {
        {"listed under another name, archive absent", digest_ + "  y.tar.gz\n", absent,
         "x.tar.gz is not listed in SHA256SUMS"},
        {"two stars", digest_ + " **x.tar.gz\n", archive_, "x.tar.gz is not listed in SHA256SUMS"},
        {"only a short digest", digest_.substr(1) + "  x.tar.gz\n", archive_, "x.tar.gz is not listed in SHA256SUMS"},
        {"wrong digest, first line wins", upper(zeros) + "  x.tar.gz\n" + line_, archive_,
         "checksum mismatch for x.tar.gz: expected " + zeros + ", got " + digest_},
        {"listed but absent", line_, absent,
         "cannot read " + absent.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.sums, c.archive), c.error) << c.what;
}

}  // namespace
}  // namespace plumewise::framework::self_install
