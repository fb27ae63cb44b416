#pragma once

// How the manifest routes read skill-project.toml and write it back: a snapshot of its text taken
// first, the change made in memory, then under the writer lease the text compared again and the
// manifest saved. Every failure is an HttpApiError.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/server/handlers/manifest_commit_seams.hpp"
#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::server::handlers {

/// The file's text; none when nothing is there. Throws 500 "Failed to read {path}: {error}".
std::optional<std::string> read_manifest_snapshot(const std::filesystem::path& path);

/// Throws 500 "Failed to load skill-project.toml: {manifest error}".
core::manifest::ProjectManifest load_served_manifest(const std::filesystem::path& path);

/// Throws 400 "Group names must not be empty" when a name is blank; names are kept as sent.
void validate_group_names(const std::vector<std::string>& names);

/// Under the lease: passes when the file is still missing, or still holds `snapshot` byte for
/// byte. Throws 409 "Project state changed while the operation was being prepared; retry the
/// request", or the read's failure.
void ensure_manifest_unchanged(const std::filesystem::path& path, const std::optional<std::string>& snapshot);

/// Takes the writer lease for `operation`, checks the file against `snapshot`, saves `manifest`
/// and always releases the lease. Throws the lease's refusal as mapped from its service error,
/// the check's and the save's failures ("Failed to save skill-project.toml: {error}"), and a
/// failed release, which replaces them; a release that fails after the save answers 500 saying
/// that the file was saved, so that no client retries a change that happened.
void commit_manifest(const startup::ServerState& state, const core::manifest::ProjectManifest& manifest,
                     const std::optional<std::string>& snapshot, std::string_view operation,
                     const ManifestCommitSeams& seams);

}  // namespace plumewise::server::handlers
