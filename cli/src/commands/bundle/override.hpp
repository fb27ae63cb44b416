#pragma once

#include "commands/bundle/options.hpp"
#include "plumewise/core/bundles/bundle_override.hpp"

namespace plumewise::cli::bundle {

/// `bundle override` with the override change's test seams. Throws CliError.
void override_bundle_member(const BundleOverrideOptions& options, const core::bundles::BundleOverrideSeams& seams);

}  // namespace plumewise::cli::bundle
