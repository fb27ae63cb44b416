#include "plumewise/framework/self_install/self_install_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plumewise::framework::self_install {
namespace {

using Kind = SelfInstallError::Kind;

struct ErrorCase {
    SelfInstallError error;
    Kind kind;
    std::string text;  ///< "<code>: <message>"
};

std::vector<ErrorCase> every_variant() {
    const std::string command = "plumewise cli self";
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
        {SelfInstallError::receipt(ReceiptError::read("/d/install-receipt.json", "Is a directory")), Kind::Receipt,
         "SI003: cannot read install receipt /d/install-receipt.json: Is a directory"},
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
        {SelfInstallError::release(ReleaseError::no_match("Stable", "v")), Kind::Release,
         "SI008: no release matches Stable (tag prefix \"v\")"},
        {SelfInstallError::verify(ArchiveError::not_listed("a.tar.gz")), Kind::Verify,
         "SI009: a.tar.gz is not listed in SHA256SUMS"},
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
    ASSERT_EQ(cases.size(), 20u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].kind), i);  // the table is in declaration order
        EXPECT_EQ(cases[i].error.kind(), cases[i].kind);
        EXPECT_EQ(std::string(cases[i].error.code()) + ": " + cases[i].error.what(), cases[i].text);
        const BuiltinCommandError failure = cases[i].error.to_cli_error();
        EXPECT_EQ(failure.kind(), BuiltinCommandError::Kind::SelfInstall);
        EXPECT_EQ(std::string(failure.what()), cases[i].text);
    }
}

TEST(SelfInstallError, NestedErrorsRenderTheirOwnMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ReleaseError::private_repo_hint(ReleaseError::http_status("https://api.github.com/repos/o/n/releases", 404),
                                         "PLUMEWISE_GITHUB_TOKEN or GITHUB_TOKEN")
             .what(),
         "GET https://api.github.com/repos/o/n/releases: HTTP 404; no token was sent, and GitHub hides a private "
         "repository's releases without one: set PLUMEWISE_GITHUB_TOKEN or GITHUB_TOKEN to a token that can read them"},
        {ReleaseError::no_match("1.2.3", "").what(), "no release matches 1.2.3 (tag prefix \"\")"},
        {ReleaseError::request("https://x/y", "timed out").what(), "GET https://x/y: timed out"},
        {ReleaseError::no_asset("v1.2.0", "SHA256SUMS").what(), "release v1.2.0 has no asset SHA256SUMS"},
        {ReleaseError::write("/s/a.tar.gz", "No space left on device").what(),
         "cannot write /s/a.tar.gz: No space left on device"},
        {ReleaseError::message("anything").what(), "anything"},
        {ReceiptError::invalid("/d/r.json", "missing field `app`").what(),
         "install receipt /d/r.json is not valid: missing field `app`"},
        {ReceiptError::write("/d/r.json", "Read-only file system").what(),
         "cannot write install receipt /d/r.json: Read-only file system"},
        {ArchiveError::read("/a", "gone").what(), "cannot read /a: gone"},
        {ArchiveError::checksum_mismatch("a.zip", "ab", "cd").what(), "checksum mismatch for a.zip: expected ab, got cd"},
        {ArchiveError::bad_signature("The signature verification failed").what(),
         "SHA256SUMS.minisig does not verify against the application's public key: The signature verification failed"},
        {ArchiveError::unsigned_release("/dl").what(),
         "/dl has no SHA256SUMS.minisig, and this application only accepts signed releases"},
        {ArchiveError::bad_public_key("bad").what(), "the application's minisign public key is invalid: bad"},
        {ArchiveError::unsafe_entry("/a.tar.gz", "../x\n").what(), "/a.tar.gz holds an unsafe entry path \"../x\\n\""},
        {ArchiveError::missing_entry("/a.tar.gz", "plumewise").what(), "/a.tar.gz does not contain plumewise"},
        {ArchiveError::unknown_format("/a.rar").what(), "/a.rar is neither a .tar.gz nor a .zip archive"},
        {ArchiveError::corrupt("/a.zip", "truncated").what(), "/a.zip is not a valid archive: truncated"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(SelfInstallError, PathsThatAreNotUtf8AreShownReadably) {
    EXPECT_EQ(std::string(SelfInstallError::update_locked("/b\xff/.plumewise.lock").what()),
              "another update is running (lock /b\xEF\xBF\xBD/.plumewise.lock); if none is, delete the lock file");
}

TEST(SelfInstallError, AnUnknownRunningExecutableIsTheOneFailureOutsideTheEnumeration) {
    EXPECT_EQ(std::string(running_exe_unknown("No such file or directory").what()),
              "SI006: cannot locate the running executable: No such file or directory");
}

}  // namespace
}  // namespace plumewise::framework::self_install
