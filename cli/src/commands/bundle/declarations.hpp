#pragma once

#include <memory>

#include "commands/bundle/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::bundle {

// The bodies of the `bundle` commands; each throws on failure.

/// Packs the project's skills into `{id}-{version}.zip` and prints where it went.
void bundle_build_command(const BundleBuildOptions& options);
void bundle_add_command(const BundleAddOptions& options);
void bundle_list_command(const BundleListOptions& options);
void bundle_update_command(const BundleUpdateOptions& options);
void bundle_remove_command(const BundleRemoveOptions& options);
void bundle_override_command(const BundleOverrideOptions& options);

/// Registers the six `bundle` commands; all but `bundle build` carry `context` to their bodies.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::bundle
