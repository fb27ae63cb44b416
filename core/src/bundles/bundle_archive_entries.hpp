#pragma once

// The release digest covers only the members, so anything else an unpacked archive holds must be
// refused rather than trusted.

#include <filesystem>

#include "plumewise/core/bundles/bundle_members.hpp"

namespace plumewise::core::bundles {

/// Refuses an unpacked archive that holds anything besides its root skill-project.toml and
/// skills.lock and the folders of `members`. Throws ServiceError Validation "Bundle archive holds
/// entries no member declares: {names}" (paths relative to `extraction_dir`, see capped_name_list;
/// an empty folder ends in "/").
void refuse_undeclared_entries(const std::filesystem::path& extraction_dir, const BundleMembers& members);

}  // namespace plumewise::core::bundles
