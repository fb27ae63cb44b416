#pragma once

// The checks every executable taken out of a release archive passes before it is used: the
// checksum list's signature, the archive's digest, the entry names, and what the executable says
// its version is. They run in that order; nothing is extracted from an archive that failed one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::framework::self_install {

/// Checks `signature` (the text of SHA256SUMS.minisig) over the bytes of `sums` with the
/// minisign `public_key` (a whole key file, or its base64 line). Throws SelfInstallError
/// BadPublicKey or BadSignature.
void verify_sums_signature(std::string_view sums, std::string_view signature, std::string_view public_key);

/// Checks that `public_key` reads as a minisign public key; the reader's message otherwise.
std::optional<std::string> minisign_public_key_error(std::string_view public_key);

/// Checks the file at `archive` against the line of `sums` that lists `asset`. Throws
/// SelfInstallError NotListed (before the archive is opened), ArchiveRead or ChecksumMismatch.
void verify_archive_digest(const std::filesystem::path& archive, std::string_view asset, std::string_view sums);

/// An entry name that stays inside the folder it is extracted to.
bool is_safe_entry_path(std::string_view name);
/// An entry that is the executable `binary_name`, at the top or inside one top-level folder.
bool is_binary_entry(std::string_view name, std::string_view binary_name);

/// Extraction stops here: a small archive must not unpack to fill the disk.
inline constexpr std::uint64_t kMaxExtractedBytes = std::uint64_t{1} << 30;

/// Extracts the executable `binary_name` of the .tar.gz, .tgz or .zip archive into a new file
/// `destination`/`binary_name` of mode 0755, after every entry name passed the checks. Returns
/// that path. Throws SelfInstallError UnknownFormat, ArchiveRead, Corrupt, UnsafeEntry or MissingEntry.
std::filesystem::path extract_archive(const std::filesystem::path& archive, std::string_view binary_name,
                                      const std::filesystem::path& destination,
                                      std::uint64_t max_bytes = kMaxExtractedBytes);

/// A probe that hangs would hold the update lock for ever.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{30'000};

/// The version the executable at `path` prints for `--version`. Throws std::runtime_error with
/// the reason it has none.
foundation::semver::Version probe_binary_version(const std::filesystem::path& path,
                                     std::chrono::milliseconds time_limit = kProbeTimeLimit);

/// The version the executable at `path` prints as this program's `--version` does: at most 4 KiB
/// whose first line is "<app_name> <version>". Throws std::runtime_error saying why not.
foundation::semver::Version probe_own_version(const std::filesystem::path& path, std::string_view app_name,
                                              std::chrono::milliseconds time_limit = kProbeTimeLimit);

/// The SHA-256 of the file at `path`, as 64 lower-case hexadecimal digits. Throws
/// SelfInstallError ArchiveRead when it cannot be read.
std::string file_sha256(const std::filesystem::path& path);

/// Creates the empty staging folder ".<app>-update.<pid>" in `bin_dir`, removing an old one
/// first. Throws SelfInstallError Io (SI006).
std::filesystem::path prepare_update_staging(const std::filesystem::path& bin_dir, std::string_view app_name);
/// Deletes the staging folder and its content, ignoring failure.
void remove_update_staging(const std::filesystem::path& staging) noexcept;

struct ExtractedRelease {
    std::filesystem::path executable;
    foundation::semver::Version version;
};

/// Verifies the local release `archive` against the SHA256SUMS beside it (and, when the
/// application carries a key, SHA256SUMS.minisig), extracts its executable into `staging` and
/// probes its version. Throws SelfInstallError of an archive kind or UnusableRelease (SI009).
ExtractedRelease install_from_local_archive(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                            const std::filesystem::path& archive,
                                            const std::filesystem::path& staging,
                                            std::chrono::milliseconds probe_limit = kProbeTimeLimit);

}  // namespace plumewise::framework::self_install
