/*
 * Holds the wording of self-install failures and the code that each kind maps to. Throwing code
 * calls a named factory, which pairs a kind with a finished message; callers may still branch on
 * the kind or the HTTP status. At the edge of a command, to_cli_error joins the message with its
 * code.
 */
#include "plumewise/framework/self_install/self_install_error.hpp"

#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

std::string str(std::string_view text) { return std::string(text); }

// Ends in "so " on purpose: the uninstall and update errors each append their own clause, and the
// shared opening keeps both worded alike.
std::string not_recorded_opening(std::string_view app, const fs::path& receipt_path, std::string_view command) {
    return "no install receipt at " + display_path(receipt_path) + "; " + str(app) + " was not installed with `" +
           str(command) + " install`, so ";
}

}  // namespace

// Bytes that are not valid UTF-8 are replaced, so the result is for messages only and must not be
// used to open a file.
std::string display_path(const fs::path& path) { return foundation::text::to_utf8_lossy(path.native()); }

// Gives the message alone; the numeric value and the category name do not appear in it.
std::string system_text(const std::error_code& error) { return error.message(); }

SelfInstallError SelfInstallError::receipt_read(const fs::path& path, std::string_view error) {
    return {Kind::ReceiptRead, "cannot read install receipt " + display_path(path) + ": " + str(error)};
}

// Used for a receipt whose content is wrong, as opposed to receipt_read, which says the file could
// not be read. Both share one code, so only the kind and the text tell them apart.
SelfInstallError SelfInstallError::receipt_invalid(const fs::path& path, std::string_view message) {
    return {Kind::ReceiptInvalid, "install receipt " + display_path(path) + " is not valid: " + str(message)};
}

SelfInstallError SelfInstallError::receipt_write(const fs::path& path, std::string_view error) {
    return {Kind::ReceiptWrite, "cannot write install receipt " + display_path(path) + ": " + str(error)};
}

SelfInstallError SelfInstallError::release_message(std::string_view text) { return {Kind::ReleaseMessage, str(text)}; }

// The URL is printed as given, so a caller that wants it redacted must do that beforehand, as
// release_client does with shown().
SelfInstallError SelfInstallError::release_request(std::string_view url, std::string_view failure) {
    return {Kind::ReleaseRequest, "GET " + str(url) + ": " + str(failure)};
}

// The status is stored as a number beside the text, so that callers can test it without parsing
// the message.
SelfInstallError SelfInstallError::release_http_status(std::string_view url, std::uint16_t status) {
    return {Kind::ReleaseHttpStatus, "GET " + str(url) + ": HTTP " + std::to_string(status), status};
}

// The prefix is quoted so that an empty one still shows, as in: no release matches Stable (tag
// prefix "").
SelfInstallError SelfInstallError::no_release_match(std::string_view selector, std::string_view tag_prefix) {
    return {Kind::ReleaseNoMatch, "no release matches " + str(selector) + " (tag prefix " + foundation::text::debug_quoted(tag_prefix) + ")"};
}

SelfInstallError SelfInstallError::no_release_asset(std::string_view tag, std::string_view asset) {
    return {Kind::ReleaseNoAsset, "release " + str(tag) + " has no asset " + str(asset)};
}

// Concerns the local file of a download; failures on the network side use release_request.
SelfInstallError SelfInstallError::release_write(const fs::path& path, std::string_view error) {
    return {Kind::ReleaseWrite, "cannot write " + display_path(path) + ": " + str(error)};
}

// Wraps an earlier error by keeping its full text and adding the advice. The status is carried
// over as well, but the kind changes, so code that tests for ReleaseHttpStatus must do so before
// wrapping.
SelfInstallError SelfInstallError::private_repo_hint(const SelfInstallError& inner, std::string_view variable) {
    return {Kind::ReleasePrivateRepoHint,
            str(inner.what()) + "; no token was sent, and GitHub hides a private repository's releases without one: set " +
                str(variable) + " to a token that can read them",
            inner.status()};
}

SelfInstallError SelfInstallError::archive_read(const fs::path& path, std::string_view error) {
    return {Kind::ArchiveRead, "cannot read " + display_path(path) + ": " + str(error)};
}

// The archive's name has no line in the checksum list, so there is nothing to compare with; a
// wrong sum is checksum_mismatch instead.
SelfInstallError SelfInstallError::not_listed(std::string_view asset) {
    return {Kind::NotListed, str(asset) + " is not listed in SHA256SUMS"};
}

SelfInstallError SelfInstallError::checksum_mismatch(std::string_view asset, std::string_view expected,
                                             std::string_view actual) {
    return {Kind::ChecksumMismatch,
            "checksum mismatch for " + str(asset) + ": expected " + str(expected) + ", got " + str(actual)};
}

// The signature covers the checksum list, not the archive itself; the archive is tied to it
// through its checksum.
SelfInstallError SelfInstallError::bad_signature(std::string_view message) {
    return {Kind::BadSignature,
            "SHA256SUMS.minisig does not verify against the application's public key: " + str(message)};
}

// Means that no signature exists at all, while bad_signature means that one exists but does not
// verify.
SelfInstallError SelfInstallError::unsigned_release(std::string_view location) {
    return {Kind::Unsigned,
            str(location) + " has no SHA256SUMS.minisig, and this application only accepts signed releases"};
}

// The fault lies in the key built into the application, so fetching the release again would not
// help.
SelfInstallError SelfInstallError::bad_public_key(std::string_view message) {
    return {Kind::BadPublicKey, "the application's minisign public key is invalid: " + str(message)};
}

// The entry name comes from the archive, so it is quoted, which keeps odd characters in it visible
// as part of the name.
SelfInstallError SelfInstallError::unsafe_entry(const fs::path& archive, std::string_view entry) {
    return {Kind::UnsafeEntry, display_path(archive) + " holds an unsafe entry path " + foundation::text::debug_quoted(entry)};
}

SelfInstallError SelfInstallError::missing_entry(const fs::path& archive, std::string_view entry) {
    return {Kind::MissingEntry, display_path(archive) + " does not contain " + str(entry)};
}

// The format was not recognised at all; an archive of a known format with broken content is
// corrupt_archive.
SelfInstallError SelfInstallError::unknown_format(const fs::path& archive) {
    return {Kind::UnknownFormat, display_path(archive) + " is neither a .tar.gz nor a .zip archive"};
}

SelfInstallError SelfInstallError::corrupt_archive(const fs::path& archive, std::string_view message) {
    return {Kind::Corrupt, display_path(archive) + " is not a valid archive: " + str(message)};
}

// The variable's name is passed in because it depends on the application; the message tells the
// user to set it to 1.
SelfInstallError SelfInstallError::running_as_root(std::string_view variable) {
    return {Kind::RunningAsRoot,
            "refusing to install as root: the binary and PATH changes would land in root's home. Run as your own "
            "user, or set " +
                str(variable) + "=1 if root's home is really the target"};
}

SelfInstallError SelfInstallError::no_bin_dir() {
    return {Kind::NoBinDir, "cannot determine a bin dir (no home directory); pass --bin-dir"};
}

SelfInstallError SelfInstallError::no_data_dir() {
    return {Kind::NoDataDir, "cannot determine where the install receipt lives (no local data directory)"};
}

// Here command is the part before the subcommand: "demo self" makes the message say `demo self
// install`.
SelfInstallError SelfInstallError::foreign_binary(const fs::path& path, std::string_view command) {
    return {Kind::ForeignBinary, display_path(path) + " already exists and was not installed by `" + str(command) +
                                     " install`; pass --force to replace it"};
}

// Names the destination even when the failing step concerned the staging file or the parent
// directory, since that is the path the user knows.
SelfInstallError SelfInstallError::place_binary(const fs::path& path, std::string_view error) {
    return {Kind::PlaceBinary, "cannot place the binary at " + display_path(path) + ": " + str(error)};
}

// The hint is printed after "use: ", so it should be the package manager's command.
SelfInstallError SelfInstallError::package_managed(std::string_view app, std::string_view method,
                                                   std::string_view hint) {
    return {Kind::PackageManaged, str(app) + " was installed by " + str(method) + "; use: " + str(hint)};
}

// Names the binary's path so that the user can delete it by hand, as there is no receipt to guide
// the removal.
SelfInstallError SelfInstallError::not_recorded_for_uninstall(std::string_view app, const fs::path& receipt_path,
                                                              std::string_view command, const fs::path& binary_path) {
    return {Kind::NotRecordedForUninstall, not_recorded_opening(app, receipt_path, command) +
                                               "there is nothing recorded to remove. Delete the binary yourself: " +
                                               display_path(binary_path)};
}

SelfInstallError SelfInstallError::purge_refused(const fs::path& directory, std::string_view reason) {
    return {Kind::PurgeRefused, "refusing to purge " + display_path(directory) + ": " + str(reason)};
}

// The context is the start of the sentence and is followed directly by the path, so it should read
// like "cannot remove".
SelfInstallError SelfInstallError::io(std::string_view context, const fs::path& path, std::string_view error) {
    return {Kind::Io, str(context) + " " + display_path(path) + ": " + str(error)};
}

// Unlike foreign_binary, command is here the complete line to run, and nothing is added to it.
SelfInstallError SelfInstallError::not_writable(const fs::path& path, std::string_view command) {
    return {Kind::NotWritable, display_path(path) + " is not writable by this user; run: " + str(command)};
}

SelfInstallError SelfInstallError::not_recorded_for_update(std::string_view app, const fs::path& receipt_path,
                                                           std::string_view command) {
    return {Kind::NotRecordedForUpdate, not_recorded_opening(app, receipt_path, command) +
                                            "it cannot update itself. Update it the way it was installed"};
}

// The order of the arguments matters: the path from the receipt comes first, then the executable
// now running.
SelfInstallError SelfInstallError::receipt_mismatch(const fs::path& recorded, const fs::path& running) {
    return {Kind::ReceiptMismatch, "the install receipt records " + display_path(recorded) + ", but this is " +
                                       display_path(running) + "; run the installed binary instead"};
}

SelfInstallError SelfInstallError::unusable_release(std::string_view reason) {
    return {Kind::UnusableRelease, "the release is unusable: " + str(reason)};
}

// Naming the version is how a user confirms a downgrade. Requested 1.2.0, running 1.3.0 and
// command "demo self" give the advice `demo self update 1.2.0`.
SelfInstallError SelfInstallError::downgrade(std::string_view requested, std::string_view running,
                                             std::string_view command) {
    return {Kind::Downgrade, str(requested) + " is older than the running " + str(running) +
                                 "; name the version to downgrade: `" + str(command) + " update " + str(requested) +
                                 "`"};
}

// The path is expected to be the one from prev_binary_path, and the message says that this file
// does not exist.
SelfInstallError SelfInstallError::nothing_to_roll_back(const fs::path& prev_binary) {
    return {Kind::NothingToRollBack, "nothing to roll back to: " + display_path(prev_binary) + " does not exist"};
}

// A general refusal whose text the caller writes in full; installer_base_url uses it to put the
// variable's name before the reason.
SelfInstallError SelfInstallError::refused(std::string_view message) { return {Kind::Refused, str(message)}; }

// The lock's path is shown because a lock left by a process that ended early has to be deleted by
// hand.
SelfInstallError SelfInstallError::update_locked(const fs::path& lock) {
    return {Kind::UpdateLocked,
            "another update is running (lock " + display_path(lock) + "); if none is, delete the lock file"};
}

// Several kinds share one code, grouped by what the user has to deal with: SI008 for finding and
// fetching a release, SI009 for its content and verification. The switch has no default, so a
// compiler can warn when a new kind is not listed.
std::string_view SelfInstallError::code() const noexcept {
    switch (kind_) {
        // Both concern the rights of the current user: too many in the first case, too few in the
        // second.
        case Kind::RunningAsRoot:
        case Kind::NotWritable:
            return "SI001";
        case Kind::ForeignBinary:
            return "SI002";
        case Kind::ReceiptRead:
        case Kind::ReceiptInvalid:
        case Kind::ReceiptWrite:
            return "SI003";
        case Kind::PackageManaged:
        case Kind::NotRecordedForUninstall:
        case Kind::NotRecordedForUpdate:
        case Kind::ReceiptMismatch:
            return "SI004";
        case Kind::PurgeRefused:
            return "SI005";
        case Kind::NoBinDir:
        case Kind::NoDataDir:
        case Kind::PlaceBinary:
        case Kind::Io:
            return "SI006";
        case Kind::ReleaseMessage:
        case Kind::ReleaseRequest:
        case Kind::ReleaseHttpStatus:
        case Kind::ReleaseNoMatch:
        case Kind::ReleaseNoAsset:
        case Kind::ReleaseWrite:
        case Kind::ReleasePrivateRepoHint:
            return "SI008";
        case Kind::ArchiveRead:
        case Kind::NotListed:
        case Kind::ChecksumMismatch:
        case Kind::BadSignature:
        case Kind::Unsigned:
        case Kind::BadPublicKey:
        case Kind::UnsafeEntry:
        case Kind::MissingEntry:
        case Kind::UnknownFormat:
        case Kind::Corrupt:
        case Kind::UnusableRelease:
            return "SI009";
        case Kind::Downgrade:
        case Kind::NothingToRollBack:
        case Kind::Refused:
            return "SI010";
        case Kind::UpdateLocked:
            return "SI011";
    }
    // Reached only when kind_ holds a value outside the enumeration; it then counts as a general
    // filesystem error.
    return "SI006";
}

// Only the code and the text cross over, so the kind and the HTTP status must be examined before
// this call.
command::AppError SelfInstallError::to_cli_error() const { return command::AppError::self_install(code(), what()); }

// Returns an AppError directly, with no SelfInstallError in between, so it needs no conversion. It
// uses the same code as the general filesystem errors.
command::AppError running_exe_unknown(std::string_view error) {
    return command::AppError::self_install("SI006", "cannot locate the running executable: " + str(error));
}

}  // namespace plumewise::framework::self_install
