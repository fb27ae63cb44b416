#pragma once

// Where a project keeps the archives of its bundle releases, and the one way to turn a recorded
// `artifact` text back into a file. The text comes from skill-project.toml or skills.lock, files
// that arrive with a cloned project, so it is never trusted to stay inside the project.

#include <filesystem>
#include <string>
#include <string_view>

namespace plumewise::core::bundles {

/// ".plumewise/bundles/{bundle_id}-{version}.zip", joined with "/" (a scoped id nests).
std::string bundle_artifact_text(std::string_view bundle_id, std::string_view version);

/// The project root joined with `recorded` when that is a relative path that stays inside the
/// project (links resolved). Throws ServiceError Config naming the text otherwise, before
/// anything is opened.
std::filesystem::path resolve_bundle_artifact(const std::filesystem::path& project_root, std::string_view recorded);

/// resolve_bundle_artifact of an archive the project must already hold: a clean checkout without
/// its bundle archives is told which file is missing and what brings it back (ServiceError Config
/// "Bundle archive {recorded} is missing; commit the project's .plumewise/bundles/ folder ...").
std::filesystem::path resolve_restorable_bundle_artifact(const std::filesystem::path& project_root,
                                                         std::string_view recorded);

}  // namespace plumewise::core::bundles
