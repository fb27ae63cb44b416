#pragma once

#include "commands/bundle/options.hpp"
#include "plumewise/core/bundles/bundle_commit.hpp"

namespace plumewise::cli::bundle {

/// `bundle add` with the commit's test seams. Throws CliError.
void add_bundle(const BundleAddOptions& options, const core::bundles::BundleCommitSeams& seams);

}  // namespace plumewise::cli::bundle
