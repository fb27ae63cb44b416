#pragma once

#include "commands/bundle/options.hpp"
#include "plumewise/core/bundles/bundle_commit.hpp"

namespace plumewise::cli::bundle {

/// `bundle remove` with the commit's test seams. Throws CliError.
void remove_installed_bundle(const BundleRemoveOptions& options, const core::bundles::BundleCommitSeams& seams);

}  // namespace plumewise::cli::bundle
