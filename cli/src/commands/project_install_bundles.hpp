#pragma once

// The bundles `project install` takes into account: with --lock those skills.lock records, else
// those skill-project.toml declares. Installing bundle members is not available yet, so a project
// that has bundles is refused before anything is resolved or written.

#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::cli {

/// One member of a bundle the install takes into account.
struct BundleMemberRecord {
    std::string bundle_id;
    std::string member_id;
    std::string member_digest;
    bool overridable = false;
};

/// Reads the project's bundle declarations (and, with `exactly_locked`, its skills.lock) and
/// returns the member records of its bundles: none for a project without bundles. Throws CliError
/// Service: Io for an unreadable manifest, Config "Failed to load bundle declarations: {error}",
/// "Failed to load skills.lock: {error}", InvalidOperation "bundle restore at install is not
/// available yet" for a project that has bundles.
std::vector<BundleMemberRecord> bundle_members_for_install(const std::filesystem::path& project_root,
                                                           bool exactly_locked);

}  // namespace plumewise::cli
