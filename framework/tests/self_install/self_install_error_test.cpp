/*
 * Fixes the wording, code and kind of the self-install errors as users see them. A table pairs an
 * error built by each factory with its expected kind and full text, and one loop checks every row
 * both directly and after conversion to the CLI's error type. The table follows the declaration
 * order of the kinds, which is how the loop notices a missing or repeated one. Two smaller tests
 * cover paths that are not valid UTF-8 and the one failure that has no kind.
 */
#include "plumewise/framework/self_install/self_install_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plumewise::framework::self_install {
namespace {

using Kind = SelfInstallError::Kind;

// One row of the table. The kind is written out separately from the error so that a factory which
// sets the wrong kind is caught instead of being compared with itself.
struct ErrorCase {
    SelfInstallError error;
    Kind kind;
    // The code is not part of the error's own what(); the test joins the two. For no_bin_dir that
    // is "SI006", then ": ", then the message starting "cannot determine a bin dir".
    std::string text;  ///< "<code>: <message>"
};

// Rows must stand in the declaration order of the kinds, because a row's index is compared with
// its kind's numeric value. A new kind needs a row at the matching position; adding it elsewhere
// makes that row and those after it fail.
std::vector<ErrorCase> every_variant() {
    // Passed to the factories whose advice names a command to run. They append the subcommand
    // themselves, as in `plumewise cli self update 1.2.0` for a downgrade.
    const std::string command = "plumewise cli self";
    // Codes are coarser than kinds: reading, parsing and writing a receipt all give SI003, so only
    // the kind tells them apart. Two rows also show how text is composed. The private repository
    // hint extends the message of the error it wraps and carries the code once, and the unsafe
    // entry path has its newline escaped, so a name taken from an archive cannot break the line.
    return {
        {SelfInstallError::running_as_root("PLUMEWISE_INSTALL_ALLOW_SUDO"), Kind::RunningAsRoot,
         "SI001: refusing to install as root: the binary and PATH changes would land in root's home. Run as your own "
         "user, or set PLUMEWISE_INSTALL_ALLOW_SUDO=1 if root's home is really the target"},
        {SelfInstallError::no_bin_dir(), Kind::NoBinDir,
         "SI006: cannot determine a bin dir (no home directory); pass --bin-dir"},
        {SelfInstallError::no_data_dir(), Kind::NoDataDir,
         "SI006: cannot determine where the install receipt lives (no local data directory)"},
        {SelfInstallError::foreign_binary("/b/plumewise", command), Kind::ForeignBinary,
         "SI002: /b/plumewise already exists and was not installed by `plumewise cli self install`; pass --force to "
         "replace it"},
        {SelfInstallError::receipt_read("/d/install-receipt.json", "Is a directory"), Kind::ReceiptRead,
         "SI003: cannot read install receipt /d/install-receipt.json: Is a directory"},
        {SelfInstallError::receipt_invalid("/d/r.json", "missing field `app`"), Kind::ReceiptInvalid,
         "SI003: install receipt /d/r.json is not valid: missing field `app`"},
        {SelfInstallError::receipt_write("/d/r.json", "Read-only file system"), Kind::ReceiptWrite,
         "SI003: cannot write install receipt /d/r.json: Read-only file system"},
        {SelfInstallError::place_binary("/b/plumewise", "Permission denied"), Kind::PlaceBinary,
         "SI006: cannot place the binary at /b/plumewise: Permission denied"},
        {SelfInstallError::package_managed("plumewise", "scoop", "scoop update plumewise  (remove: scoop uninstall plumewise)"),
         Kind::PackageManaged,
         "SI004: plumewise was installed by scoop; use: scoop update plumewise  (remove: scoop uninstall plumewise)"},
        {SelfInstallError::not_recorded_for_uninstall("plumewise", "/d/r.json", command, "/b/plumewise"),
         Kind::NotRecordedForUninstall,
         "SI004: no install receipt at /d/r.json; plumewise was not installed with `plumewise cli self install`, so "
         "there is nothing recorded to remove. Delete the binary yourself: /b/plumewise"},
        {SelfInstallError::purge_refused("/", "it is a filesystem root"), Kind::PurgeRefused,
         "SI005: refusing to purge /: it is a filesystem root"},
        {SelfInstallError::io("cannot remove", "/b/x", "Busy"), Kind::Io, "SI006: cannot remove /b/x: Busy"},
        {SelfInstallError::not_writable("/usr/local/bin", "sudo plumewise cli self install --system"), Kind::NotWritable,
         "SI001: /usr/local/bin is not writable by this user; run: sudo plumewise cli self install --system"},
        {SelfInstallError::not_recorded_for_update("plumewise", "/d/r.json", command), Kind::NotRecordedForUpdate,
         "SI004: no install receipt at /d/r.json; plumewise was not installed with `plumewise cli self install`, so it "
         "cannot update itself. Update it the way it was installed"},
        {SelfInstallError::receipt_mismatch("/a/plumewise", "/b/plumewise"), Kind::ReceiptMismatch,
         "SI004: the install receipt records /a/plumewise, but this is /b/plumewise; run the installed binary instead"},
        {SelfInstallError::release_message("anything"), Kind::ReleaseMessage, "SI008: anything"},
        {SelfInstallError::release_request("https://x/y", "timed out"), Kind::ReleaseRequest,
         "SI008: GET https://x/y: timed out"},
        {SelfInstallError::release_http_status("https://x/y", 502), Kind::ReleaseHttpStatus,
         "SI008: GET https://x/y: HTTP 502"},
        {SelfInstallError::no_release_match("Stable", "v"), Kind::ReleaseNoMatch,
         "SI008: no release matches Stable (tag prefix \"v\")"},
        {SelfInstallError::no_release_asset("v1.2.0", "SHA256SUMS"), Kind::ReleaseNoAsset,
         "SI008: release v1.2.0 has no asset SHA256SUMS"},
        {SelfInstallError::release_write("/s/a.tar.gz", "No space left on device"), Kind::ReleaseWrite,
         "SI008: cannot write /s/a.tar.gz: No space left on device"},
        {SelfInstallError::private_repo_hint(
             SelfInstallError::release_http_status("https://api.github.com/repos/o/n/releases", 404),
             "PLUMEWISE_GITHUB_TOKEN or GITHUB_TOKEN"),
         Kind::ReleasePrivateRepoHint,
         "SI008: GET https://api.github.com/repos/o/n/releases: HTTP 404; no token was sent, and GitHub hides a "
         "private repository's releases without one: set PLUMEWISE_GITHUB_TOKEN or GITHUB_TOKEN to a token that can "
         "read them"},
        {SelfInstallError::archive_read("/a", "gone"), Kind::ArchiveRead, "SI009: cannot read /a: gone"},
        {SelfInstallError::not_listed("a.tar.gz"), Kind::NotListed, "SI009: a.tar.gz is not listed in SHA256SUMS"},
        {SelfInstallError::checksum_mismatch("a.zip", "ab", "cd"), Kind::ChecksumMismatch,
         "SI009: checksum mismatch for a.zip: expected ab, got cd"},
        {SelfInstallError::bad_signature("The signature verification failed"), Kind::BadSignature,
         "SI009: SHA256SUMS.minisig does not verify against the application's public key: The signature "
         "verification failed"},
        {SelfInstallError::unsigned_release("/dl"), Kind::Unsigned,
         "SI009: /dl has no SHA256SUMS.minisig, and this application only accepts signed releases"},
        {SelfInstallError::bad_public_key("bad"), Kind::BadPublicKey,
         "SI009: the application's minisign public key is invalid: bad"},
        {SelfInstallError::unsafe_entry("/a.tar.gz", "../x\n"), Kind::UnsafeEntry,
         "SI009: /a.tar.gz holds an unsafe entry path \"../x\\n\""},
        {SelfInstallError::missing_entry("/a.tar.gz", "plumewise"), Kind::MissingEntry,
         "SI009: /a.tar.gz does not contain plumewise"},
        {SelfInstallError::unknown_format("/a.rar"), Kind::UnknownFormat,
         "SI009: /a.rar is neither a .tar.gz nor a .zip archive"},
        {SelfInstallError::corrupt_archive("/a.zip", "truncated"), Kind::Corrupt,
         "SI009: /a.zip is not a valid archive: truncated"},
        {SelfInstallError::unusable_release("no binary"), Kind::UnusableRelease, "SI009: the release is unusable: no binary"},
        {SelfInstallError::downgrade("1.2.0", "1.3.0", command), Kind::Downgrade,
         "SI010: 1.2.0 is older than the running 1.3.0; name the version to downgrade: `plumewise cli self update 1.2.0`"},
        {SelfInstallError::nothing_to_roll_back("/b/plumewise.prev"), Kind::NothingToRollBack,
         "SI010: nothing to roll back to: /b/plumewise.prev does not exist"},
        {SelfInstallError::refused("--from installs the archive's own version; do not also name one"), Kind::Refused,
         "SI010: --from installs the archive's own version; do not also name one"},
        {SelfInstallError::update_locked("/b/.plumewise.lock"), Kind::UpdateLocked,
         "SI011: another update is running (lock /b/.plumewise.lock); if none is, delete the lock file"},
    };
}

TEST(SelfInstallError, EveryVariantHasItsCodeAndMessage) {
    const std::vector<ErrorCase> cases = every_variant();
    // Kinds count from zero, so the last one's value plus one is their number. This relies on
    // UpdateLocked staying the last kind; one declared after it would not be counted here.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(Kind::UpdateLocked) + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Adds the expected text to any failure below, which otherwise would not say which row it
        // came from.
        SCOPED_TRACE(cases[i].text);
        // Together with the size check this rules out both gaps and duplicates.
        EXPECT_EQ(static_cast<std::size_t>(cases[i].kind), i);  // every kind once, in declaration order
        // Compares what the factory really set with the row's own kind; the check before it looks
        // at the table alone.
        EXPECT_EQ(cases[i].error.kind(), cases[i].kind);
        EXPECT_EQ(std::string(cases[i].error.code()) + ": " + cases[i].error.what(), cases[i].text);
        // The conversion folds the code into what(), so the CLI error alone carries the full text,
        // and it maps every kind to the single SelfInstall kind.
        const command::AppError failure = cases[i].error.to_cli_error();
        EXPECT_EQ(failure.kind(), command::AppError::Kind::SelfInstall);
        EXPECT_EQ(std::string(failure.what()), cases[i].text);
    }
}

TEST(SelfInstallError, PathsThatAreNotUtf8AreShownReadably) {
    // The byte 0xFF cannot occur in UTF-8. It is shown as EF BF BD, the encoding of the
    // replacement character U+FFFD, while the rest of the path is left as it was.
    EXPECT_EQ(std::string(SelfInstallError::update_locked("/b\xff/.plumewise.lock").what()),
              "another update is running (lock /b\xEF\xBF\xBD/.plumewise.lock); if none is, delete the lock file");
}

TEST(SelfInstallError, AnUnknownRunningExecutableIsTheOneFailureOutsideTheEnumeration) {
    // This comes from a free function and has no kind, so it cannot have a row in the table. Its
    // what() already starts with the code, unlike that of a SelfInstallError.
    EXPECT_EQ(std::string(running_exe_unknown("No such file or directory").what()),
              "SI006: cannot locate the running executable: No such file or directory");
}

}  // namespace
}  // namespace plumewise::framework::self_install
