#pragma once

#include "plumewise/cli/commands/bundle_options.hpp"
#include "plumewise/core/bundles/bundle_override.hpp"

namespace plumewise::cli {

/// `bundle override` with the override change's test seams. Throws CliError.
void override_bundle_member(const BundleOverrideOptions& options, const core::bundles::BundleOverrideSeams& seams);

}  // namespace plumewise::cli
