#pragma once

// Personal overrides of bundle members: declaring the user's own folder in place of a member
// that every owning bundle lets be overridden, and resetting it to the packaged content. Each
// change is prepared without the writer lease, then prepared again, checked once more under its
// own lease ("bundle override", "bundle override reset"), backed up and restored on failure.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/bundles/override_reset.hpp"

namespace plumewise::core::bundles {

inline constexpr std::string_view kBundleOverrideOperation = "bundle override";
inline constexpr std::string_view kBundleOverrideResetOperation = "bundle override reset";

/// The preview of one override change.
struct BundleOverrideResult {
    std::string id;
    std::vector<std::string> changes;  ///< "content", "manifest", "lock" when it changes anything
    std::vector<std::string> retained;  ///< always empty
    std::optional<std::string> current_revision;  ///< the digest recorded for the member now
    std::optional<std::string> target_revision;   ///< the digest the member will have
    bool changed = false;

    friend bool operator==(const BundleOverrideResult&, const BundleOverrideResult&) = default;
};

/// The reset preview of a prepared reset, or of none (nothing to reset).
BundleOverrideResult override_reset_result(const std::string& skill_id, const std::optional<OverrideResetPlan>& plan);

/// Where a test steps into an override change. Production code passes none.
struct BundleOverrideSeams {
    std::function<void()> before_lease;      ///< after the second preparation, before the lease is taken
    std::function<void()> before_lock_save;  ///< after the folder and the manifest are written
    std::function<void()> before_release;    ///< before the lease is released
};

struct BundleOverrideOutcome {
    bool changed = false;
    std::optional<std::string> release_failure;  ///< the change stands, but its lease was not released
};

/// What declaring `source` as the personal override of `skill_id` would do; writes nothing.
/// Throws ServiceError: Validation "Personal override '{id}' must contain SKILL.md"; the digests'
/// and the managed gate's errors; Io; Config "Failed to load bundle declarations: {error}",
/// "Failed to load skills.lock: {error}", "Personal override '{id}' is inconsistent between the
/// Manifest and Lock"; InvalidOperation "Skill '{id}' is not owned by an installed bundle",
/// "Every bundle owning '{id}' must permit a personal override", "Bundle owners of '{id}'
/// disagree on packaged contents", "Skill '{id}' is locally modified; Plumewise will not discard
/// those edits while setting an override".
BundleOverrideResult prepare_bundle_override(const BundleContext& context, const std::string& skill_id,
                                             const std::filesystem::path& source);

/// Declares `source` as the override: its content in the member's folder, its canonical path in
/// `[overrides]` and a personal override in skills.lock. Nothing is written when the override
/// already holds that content. Throws ServiceError: the preparation's failures; InvalidOperation
/// "Personal override source for '{id}' changed while the operation was prepared; retry",
/// "Ownership for '{id}' changed while the override was being prepared; retry"; the lease's and
/// the snapshot's errors; a failed write's error once the backup is back; Custom "Override failed:
/// {error}; recovery also failed: {error}", the lease's markers then kept.
BundleOverrideOutcome declare_bundle_override(const BundleContext& context, const std::string& skill_id,
                                              const std::filesystem::path& source,
                                              const BundleOverrideSeams& seams = {});

/// Puts the first owning bundle's packaged member back and clears the override; nothing to reset
/// writes nothing. Throws ServiceError: prepare_override_reset's failures; InvalidOperation
/// "Bundle ownership changed while the reset was prepared; retry", "Skill '{id}' changed while the
/// reset was prepared; retry"; Config "Cached bundle artifact '{path}' changed while the reset was
/// prepared"; the lease's and the snapshot's errors; a failed write's error once the backup is
/// back; Custom "Failed to reset override: {error}; recovery also failed: {error}".
BundleOverrideOutcome reset_bundle_override(const BundleContext& context, const std::string& skill_id,
                                            const BundleOverrideSeams& seams = {});

}  // namespace plumewise::core::bundles
