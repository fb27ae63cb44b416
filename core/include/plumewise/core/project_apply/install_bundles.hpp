#pragma once

// The bundles `project install` takes into account, read from their cached archives before
// anything is resolved: with --lock those skills.lock records, each proved against its archive,
// else those skill-project.toml declares. Their members then guard the individual skills the plan
// installs, and the apply installs the bundles again.

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::project_apply {

/// One member of a bundle the install takes into account.
struct BundleMemberRecord {
    std::string bundle_id;
    std::string member_id;
    std::string member_digest;
    bool overridable = false;
};

/// Reads every bundle of the project from its cached archive, checks it against the lock and the
/// folders in `skills_dir`, and returns one record per member: none for a project without
/// bundles. With `exactly_locked` the bundles are those skills.lock records, each proved to be
/// what the lock records; otherwise those skill-project.toml declares, each checked against the
/// bundles before it as if they were installed already. Writes nothing. Throws ServiceError:
/// the project files' errors (Io, Config "Failed to load bundle declarations: {error}", "Failed to
/// load skill-project.toml: {error}", "Failed to load skills.lock: {error}"), an artifact path
/// that leaves the project, the archive's and the conflict check's errors, Validation "Locked
/// bundle '{id}@{version}' does not match its cached artifact", InvalidOperation "Declared bundle
/// '{id}' does not match artifact identity '{identity}'".
std::vector<BundleMemberRecord> bundle_members_for_install(const std::filesystem::path& project_root,
                                                           const std::filesystem::path& skills_dir, bool exactly_locked);

/// Refuses a planned skill that is also a required bundle member unless it carries that member's
/// content. Throws ServiceError: Config "individual skill '{id}' conflicts with member content from
/// bundle '{bundle}'", the digest's error when it cannot be computed.
void check_individual_bundle_members(const std::vector<resolution::SelectedSkill>& nodes,
                                     const std::vector<BundleMemberRecord>& members);

}  // namespace plumewise::core::project_apply
