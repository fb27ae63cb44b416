#pragma once

// The content-addressed store of verified skill folders: an archive enters it only after its
// digest and its skill id were checked, and only whole, by a rename.

#include <filesystem>

#include "plumewise/core/managed/managed_state.hpp"

namespace plumewise::core::managed {

/// Unpacks the ZIP `archive` into a fresh "apply-XXXXXX" staging folder, checks that its one
/// skill has the listed digest and then the listed id, and renames it to the skill's store entry;
/// an entry already there is reused untouched. The staging folder is removed on every path.
/// Throws ServiceError: Io, the unpacking's and the skill lookup's errors, Validation "the
/// artifact of <id> has digest <computed>, but the managed state lists <digest>" and "the
/// artifact listed as <id> is the skill <other>".
std::filesystem::path store_artifact(const std::filesystem::path& data_dir, const StateSkill& skill,
                                     const std::filesystem::path& archive);

/// A new empty "download-XXXXXX.zip" in the staging folder (created with its parents), for one
/// artifact download; the caller removes it when done. Throws ServiceError Io.
std::filesystem::path new_staging_download(const std::filesystem::path& data_dir);

}  // namespace plumewise::core::managed
