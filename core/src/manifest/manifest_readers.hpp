#pragma once

// The two readers of a manifest's text. Most manifests are as the program saved them and read
// without the TOML parser's tree; every other text, and every refusal, is the TOML reader's.

#include <optional>
#include <string_view>

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::manifest {

/// The manifest of a text in the layout a save writes (keys of a table in any order), before its
/// schema version is settled; none for any other text.
std::optional<ProjectManifest> read_canonical_manifest(std::string_view text);

/// The whole loading sequence through the TOML reader's tree.
ProjectManifest read_manifest_through_toml(std::string_view text);

}  // namespace plumewise::core::manifest
