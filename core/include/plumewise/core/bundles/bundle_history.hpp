#pragma once

// A project's memory of every bundle release it ever installed: `.plumewise/bundle-history.toml`
// maps "{bundle id}@{version}" to the release digest first seen, so that no other contents can
// later be installed under that name, and `.plumewise/bundles` keeps each installed archive.
// Nothing is ever pruned from either.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "plumewise/core/bundles/bundle_archive.hpp"

namespace plumewise::core::bundles {

/// The history file below the project root.
inline constexpr std::string_view kBundleHistoryFile = ".plumewise/bundle-history.toml";

struct BundleHistory {
    std::map<std::string, std::string> releases;  ///< "{id}@{version}" to release digest

    friend bool operator==(const BundleHistory&, const BundleHistory&) = default;
};

/// What a commit writes for an installed release: the whole updated history and the archive to
/// keep, copied from `source` to `destination` in the artifact store.
struct BundleHistoryUpdate {
    BundleHistory history;
    std::filesystem::path source;
    std::filesystem::path destination;
};

/// "{id}@{version}", the texts as the bundle declares them.
std::string release_key(std::string_view bundle_id, std::string_view version);

/// Reads the history from TOML text; other top-level keys are skipped. Throws a TOML read error.
BundleHistory deserialize_bundle_history(std::string_view text);

/// The project's history, empty when it has none. Throws ServiceError: Io, or Config "Failed to
/// load bundle history: {error}".
BundleHistory load_bundle_history(const std::filesystem::path& project_root);

/// Refuses an archive whose release the history knows with another digest: ServiceError
/// Validation "Bundle release '{key}' is immutable: its contents differ from the previously known
/// digest". A legacy-form record matches the archive's legacy digest, with the legacy notice.
void check_release_immutability(const BundleHistory& history, const BundleArchive& archive);

/// The history with the archive's release recorded under its current-form digest, and the copy
/// of `source` into the project's artifact store.
BundleHistoryUpdate record_release(BundleHistory history, const BundleArchive& archive,
                                   const std::filesystem::path& source, const std::filesystem::path& project_root);

/// Copies the archive (scope folders created as needed), then writes the history file, both
/// atomically. Throws ServiceError: Io, or Config "Failed to serialize bundle history: {error}".
void write_bundle_history_update(const std::filesystem::path& project_root, const BundleHistoryUpdate& update);

}  // namespace plumewise::core::bundles
