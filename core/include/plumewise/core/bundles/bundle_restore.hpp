#pragma once

// Bringing a project's bundles back to what its files say, as an install does: every bundle
// installed again from its cached archive, then every personal override copied over the
// packaged member it replaces.

#include <functional>
#include <string_view>
#include <vector>

#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

/// The operation the override step names in the lease's recovery markers.
inline constexpr std::string_view kOverrideRestoreOperation = "restore overrides";

/// Where a test steps into the override step. Production code passes none.
struct BundleRestoreSeams {
    std::function<void()> before_lease;    ///< after the project was read, before the writer lease
    std::function<void()> before_restore;  ///< after an override failed, before the snapshot is put back
};

/// Installs every bundle again, each in its own commit: with `locked` those skills.lock records,
/// as recorded, in lock order; otherwise those skill-project.toml declares, by id. Then, under the
/// writer lease ("restore overrides", or `supplied`, which stays with its owner), copies each
/// declared personal override from its source over the member folder, the override folders backed
/// up first and put back when one fails. Returns one outcome per bundle, in that order.
///
/// Throws ServiceError: the bundle installs' errors (Validation "Locked bundle '{id}@{version}'
/// does not match its cached artifact" among them), a recorded artifact path that leaves the
/// project, the managed gate's refusal, the lease's errors; Io, Config "Failed to load bundle
/// declarations: ...", "Failed to load skills.lock: ...", "Failed to reload bundle declarations:
/// ...", "Failed to reload skills.lock before restoring overrides: ...", "Personal override '{id}'
/// is missing from skills.lock", "Personal override '{id}' has different Manifest and Lock
/// origins"; InvalidOperation "Bundle ownership changed while overrides were being prepared;
/// retry", "Personal override '{id}' source is unavailable: {path}", "Personal override '{id}' no
/// longer matches its locked digest"; Custom "Override restoration failed: {error}; recovery also
/// failed: {error}", the lease then keeping its recovery markers. Bundles installed before a
/// failure stay installed.
std::vector<BundleInstallOutcome> restore_bundle_overrides(const BundleContext& context, bool locked,
                                                           project_state::WriterLease* supplied,
                                                           const BundleRestoreSeams& seams = {});

}  // namespace plumewise::core::bundles
