#pragma once

// Telling bundle archives apart from plain skill archives before anything is installed: the
// download of an https artifact into a private folder, and the look at an archive's root
// `skill-project.toml`.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::bundles {

/// The file name a downloaded artifact gets inside its folder.
inline constexpr std::string_view kDownloadedArtifactName = "bundle.zip";

/// A download that failed: the whole user-facing text, "Failed to download '{url}': {error}" or
/// "Failed to read '{url}': {error}".
class ArtifactDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What a download may cost. The body cap sits well above what the archive reader unpacks, so
/// every archive it accepts also downloads.
struct ArtifactDownloadLimits {
    std::size_t max_body_bytes = 256 * 1024 * 1024;
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds idle_timeout{60'000};
    std::chrono::milliseconds total_timeout{600'000};
};

/// True when `text` starts with "https://", byte for byte.
bool has_https_prefix(std::string_view text);

/// Downloads `url` with one GET into `bundle.zip` in a new private temporary folder, which is
/// removed when the returned handle goes away (and on every failure). Redirects stay on https.
/// Throws ArtifactDownloadError for a failed request, an error status or an unreadable (too
/// large, cut off) body; ServiceError Io when the folder cannot be made.
storage::TempCheckout download_bundle_artifact(std::string_view url, const ArtifactDownloadLimits& limits = {});

/// Whether the file is a ZIP archive (extension exactly "zip") whose root `skill-project.toml`
/// declares a valid bundle. False for another extension, an archive without that file, or one
/// whose file has no top-level `bundle` key. Throws ServiceError: the extraction's refusals,
/// Validation "Invalid archive skill-project.toml: {error}", and the bundle manifest checks.
bool detect_bundle_artifact(const std::filesystem::path& path);

}  // namespace plumewise::core::bundles
