#pragma once

// The one error of the `self` commands and the three errors it carries. Each message is fixed
// text around the values it names; the code groups the kinds of failure a script can react to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/framework/command/builtin_errors.hpp"

namespace plumewise::framework::self_install {

/// A path as messages show it: its text, with bytes that are not UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

/// The system's text for a failed file operation: the error code's message only.
std::string system_text(const std::error_code& error);

/// Reading or writing the install receipt failed.
class ReceiptError : public std::runtime_error {
public:
    enum class Kind { Read, Invalid, Write };

    /// "cannot read install receipt <path>: <error>"
    static ReceiptError read(const std::filesystem::path& path, std::string_view error);
    /// "install receipt <path> is not valid: <message>"
    static ReceiptError invalid(const std::filesystem::path& path, std::string_view message);
    /// "cannot write install receipt <path>: <error>"
    static ReceiptError write(const std::filesystem::path& path, std::string_view error);

    Kind kind() const noexcept { return kind_; }

private:
    ReceiptError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// Looking up or downloading a release failed.
class ReleaseError : public std::runtime_error {
public:
    enum class Kind { Message, Request, HttpStatus, NoMatch, NoAsset, Write, PrivateRepoHint };

    static ReleaseError message(std::string_view text);
    /// "GET <url>: <failure>"
    static ReleaseError request(std::string_view url, std::string_view failure);
    /// "GET <url>: HTTP <status>"
    static ReleaseError http_status(std::string_view url, std::uint16_t status);
    /// "no release matches <selector> (tag prefix <quoted prefix>)"
    static ReleaseError no_match(std::string_view selector, std::string_view tag_prefix);
    /// "release <tag> has no asset <asset>"
    static ReleaseError no_asset(std::string_view tag, std::string_view asset);
    /// "cannot write <path>: <error>"
    static ReleaseError write(const std::filesystem::path& path, std::string_view error);
    /// `inner`'s message, then the advice to set `variable` to a token for a private repository.
    static ReleaseError private_repo_hint(const ReleaseError& inner, std::string_view variable);

    Kind kind() const noexcept { return kind_; }
    /// The answer's status of an HttpStatus error.
    std::uint16_t status() const noexcept { return status_; }

private:
    ReleaseError(Kind kind, const std::string& message, std::uint16_t status = 0)
        : std::runtime_error(message), kind_(kind), status_(status) {}
    Kind kind_;
    std::uint16_t status_;
};

/// A release archive, its checksums or its signature failed a check.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        Read,
        NotListed,
        ChecksumMismatch,
        BadSignature,
        Unsigned,
        BadPublicKey,
        UnsafeEntry,
        MissingEntry,
        UnknownFormat,
        Corrupt,
    };

    static ArchiveError read(const std::filesystem::path& path, std::string_view error);
    static ArchiveError not_listed(std::string_view asset);
    static ArchiveError checksum_mismatch(std::string_view asset, std::string_view expected, std::string_view actual);
    static ArchiveError bad_signature(std::string_view message);
    /// `location`: where the signature file was expected.
    static ArchiveError unsigned_release(std::string_view location);
    static ArchiveError bad_public_key(std::string_view message);
    static ArchiveError unsafe_entry(const std::filesystem::path& archive, std::string_view entry);
    static ArchiveError missing_entry(const std::filesystem::path& archive, std::string_view entry);
    static ArchiveError unknown_format(const std::filesystem::path& archive);
    static ArchiveError corrupt(const std::filesystem::path& archive, std::string_view message);

    Kind kind() const noexcept { return kind_; }

private:
    ArchiveError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// The failure of a `self` command. `what()` is the message; `code()` the stable code, SI001 to
/// SI011 (SI007 is not used).
class SelfInstallError : public std::runtime_error {
public:
    /// In declaration order; the code table is indexed by it.
    enum class Kind {
        RunningAsRoot,
        NoBinDir,
        NoDataDir,
        ForeignBinary,
        Receipt,
        PlaceBinary,
        PackageManaged,
        NotRecordedForUninstall,
        PurgeRefused,
        Io,
        NotWritable,
        NotRecordedForUpdate,
        ReceiptMismatch,
        Release,
        Verify,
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
    static SelfInstallError receipt(const ReceiptError& error);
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
    static SelfInstallError release(const ReleaseError& error);
    static SelfInstallError verify(const ArchiveError& error);
    static SelfInstallError unusable_release(std::string_view reason);
    static SelfInstallError downgrade(std::string_view requested, std::string_view running, std::string_view command);
    static SelfInstallError nothing_to_roll_back(const std::filesystem::path& prev_binary);
    static SelfInstallError refused(std::string_view message);
    static SelfInstallError update_locked(const std::filesystem::path& lock);

    Kind kind() const noexcept { return kind_; }
    std::string_view code() const noexcept;
    /// The framework's command failure "<code>: <message>", which the program prints behind
    /// "Error: " and ends with exit status 1.
    BuiltinCommandError to_cli_error() const;

private:
    SelfInstallError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// The failure outside the enumeration: "SI006: cannot locate the running executable: <error>".
BuiltinCommandError running_exe_unknown(std::string_view error);

}  // namespace plumewise::framework::self_install
