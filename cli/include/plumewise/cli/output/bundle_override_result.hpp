#pragma once

// What `bundle override` prints for its preview (--dry-run) and as its lifecycle document (--json).

#include "plumewise/core/bundles/bundle_override.hpp"

namespace plumewise::cli::output {

/// The preview lines, or the document with the member as its one target (no `indexing`). Throws
/// CliError Config "Failed to serialize override result: ..." with nothing printed.
void print_bundle_override_result(const core::bundles::BundleOverrideResult& result, bool dry_run, bool json);

}  // namespace plumewise::cli::output
