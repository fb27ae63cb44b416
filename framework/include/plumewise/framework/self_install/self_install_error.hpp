#pragma once

// The one error of the `self` commands. Each message is fixed text around the values it names;
// the code groups the kinds of failure a script can react to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework::self_install {

/// A path as messages show it: its text, with bytes that are not UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

/// The system's text for a failed file operation: the error code's message only.
std::string system_text(const std::error_code& error);

/// The failure of a `self` command. `what()` is the message; `code()` the stable code, SI001 to
/// SI011 (SI007 is not used). The lookup of a release branches on its kinds (a missing asset
/// tries the musl build, a hidden repository earns a hint, a missing signature is unsigned).
class SelfInstallError : public std::runtime_error {
public:
    enum class Kind {
        RunningAsRoot,
        NoBinDir,
        NoDataDir,
        ForeignBinary,
        // Reading or writing the install receipt (SI003).
        ReceiptRead,
        ReceiptInvalid,
        ReceiptWrite,
        PlaceBinary,
        PackageManaged,
        NotRecordedForUninstall,
        PurgeRefused,
        Io,
        NotWritable,
        NotRecordedForUpdate,
        ReceiptMismatch,
        // Looking up or downloading a release (SI008).
        ReleaseMessage,
        ReleaseRequest,
        ReleaseHttpStatus,
        ReleaseNoMatch,
        ReleaseNoAsset,
        ReleaseWrite,
        ReleasePrivateRepoHint,
        // A release archive, its checksums or its signature failing a check (SI009).
        ArchiveRead,
        NotListed,
        ChecksumMismatch,
        BadSignature,
        Unsigned,
        BadPublicKey,
        UnsafeEntry,
        MissingEntry,
        UnknownFormat,
        Corrupt,
        UnusableRelease,
        Downgrade,
        NothingToRollBack,
        Refused,
        UpdateLocked,
    };

    /// `variable`: the environment variable that allows it anyway.
    static SelfInstallError running_as_root(std::string_view variable);
    static SelfInstallError no_bin_dir();
    static SelfInstallError no_data_dir();
    /// `command`: the command path of the `self` group ("plumewise cli self").
    static SelfInstallError foreign_binary(const std::filesystem::path& path, std::string_view command);
    /// "cannot read install receipt <path>: <error>"
    static SelfInstallError receipt_read(const std::filesystem::path& path, std::string_view error);
    /// "install receipt <path> is not valid: <message>"
    static SelfInstallError receipt_invalid(const std::filesystem::path& path, std::string_view message);
    /// "cannot write install receipt <path>: <error>"
    static SelfInstallError receipt_write(const std::filesystem::path& path, std::string_view error);
    static SelfInstallError place_binary(const std::filesystem::path& path, std::string_view error);
    static SelfInstallError package_managed(std::string_view app, std::string_view method, std::string_view hint);
    static SelfInstallError not_recorded_for_uninstall(std::string_view app, const std::filesystem::path& receipt_path,
                                                       std::string_view command,
                                                       const std::filesystem::path& binary_path);
    static SelfInstallError purge_refused(const std::filesystem::path& directory, std::string_view reason);
    /// "<context> <path>: <error>", `context` naming the failed step.
    static SelfInstallError io(std::string_view context, const std::filesystem::path& path, std::string_view error);
    static SelfInstallError not_writable(const std::filesystem::path& path, std::string_view command);
    static SelfInstallError not_recorded_for_update(std::string_view app, const std::filesystem::path& receipt_path,
                                                    std::string_view command);
    static SelfInstallError receipt_mismatch(const std::filesystem::path& recorded,
                                             const std::filesystem::path& running);
    static SelfInstallError release_message(std::string_view text);
    /// "GET <url>: <failure>"
    static SelfInstallError release_request(std::string_view url, std::string_view failure);
    /// "GET <url>: HTTP <status>"
    static SelfInstallError release_http_status(std::string_view url, std::uint16_t status);
    /// "no release matches <selector> (tag prefix <quoted prefix>)"
    static SelfInstallError no_release_match(std::string_view selector, std::string_view tag_prefix);
    /// "release <tag> has no asset <asset>"
    static SelfInstallError no_release_asset(std::string_view tag, std::string_view asset);
    /// "cannot write <path>: <error>"
    static SelfInstallError release_write(const std::filesystem::path& path, std::string_view error);
    /// `inner`'s message, then the advice to set `variable` to a token for a private repository.
    static SelfInstallError private_repo_hint(const SelfInstallError& inner, std::string_view variable);

    static SelfInstallError archive_read(const std::filesystem::path& path, std::string_view error);
    static SelfInstallError not_listed(std::string_view asset);
    static SelfInstallError checksum_mismatch(std::string_view asset, std::string_view expected,
                                              std::string_view actual);
    static SelfInstallError bad_signature(std::string_view message);
    /// `location`: where the signature file was expected.
    static SelfInstallError unsigned_release(std::string_view location);
    static SelfInstallError bad_public_key(std::string_view message);
    static SelfInstallError unsafe_entry(const std::filesystem::path& archive, std::string_view entry);
    static SelfInstallError missing_entry(const std::filesystem::path& archive, std::string_view entry);
    static SelfInstallError unknown_format(const std::filesystem::path& archive);
    static SelfInstallError corrupt_archive(const std::filesystem::path& archive, std::string_view message);
    static SelfInstallError unusable_release(std::string_view reason);
    static SelfInstallError downgrade(std::string_view requested, std::string_view running, std::string_view command);
    static SelfInstallError nothing_to_roll_back(const std::filesystem::path& prev_binary);
    static SelfInstallError refused(std::string_view message);
    static SelfInstallError update_locked(const std::filesystem::path& lock);

    Kind kind() const noexcept { return kind_; }
    /// The answer's status of a ReleaseHttpStatus error.
    std::uint16_t status() const noexcept { return status_; }
    std::string_view code() const noexcept;
    /// The framework's command failure "<code>: <message>", which the program prints behind
    /// "Error: " and ends with exit status 1.
    command::AppError to_cli_error() const;

private:
    SelfInstallError(Kind kind, const std::string& message, std::uint16_t status = 0)
        : std::runtime_error(message), kind_(kind), status_(status) {}
    Kind kind_;
    std::uint16_t status_;
};

/// The failure outside the enumeration: "SI006: cannot locate the running executable: <error>".
command::AppError running_exe_unknown(std::string_view error);

}  // namespace plumewise::framework::self_install
