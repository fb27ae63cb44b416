#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands/common/command_input.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::cli::bundle {

/// Refuses --global: bundles belong to a project. Throws CliError Validation.
void refuse_global_bundle_scope(bool global);

/// The first checks of a bundle command that changes a project: --global, then --reindex with
/// --no-reindex. Throws CliError Validation.
void check_bundle_change_switches(const common::GlobalScope& scope, const common::LifecycleSwitches& lifecycle);

/// The folder of the nearest skill-project.toml at or above the current folder, whatever role the
/// file plays there. Throws CliError Config when there is none or it has no folder.
std::filesystem::path find_bundle_project_root();

/// The archive `artifact` names: a local path as given, or an https URL downloaded into
/// `download`, which must outlive the archive's use. Throws CliError Validation "--offline
/// requires a local bundle artifact" and for any other URL scheme, InvalidSource for a failed
/// download, Io.
std::filesystem::path bundle_archive_path(const std::string& artifact, bool offline,
                                          std::optional<core::storage::TempCheckout>& download);

/// The warning on standard error that a bundle change stands but its writer lease was not
/// released; nothing without a failure.
void warn_unreleased_lease(const std::optional<std::string>& release_failure);

}  // namespace plumewise::cli::bundle
