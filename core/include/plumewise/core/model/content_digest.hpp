#pragma once

// The content digest: the fingerprint of a skill folder from the relative paths, sizes and bytes
// of every regular file below it. Lock files, bundle locks and managed state record it.

#include <filesystem>
#include <string>
#include <string_view>

namespace plumewise::core::model {

struct ListedFolder;

/// The prefix of the current digest form.
inline constexpr std::string_view kContentDigestV2Prefix = "sha256-tree-v2:";

/// "sha256-tree-v2:" and 64 lower-case hex digits. Throws ServiceError: Validation for a root that
/// is not a folder, a symbolic link below it, a file name that is not UTF-8 or a file that changes
/// while it is read; Io for a traversal, open or read failure.
std::string content_digest_v2(const std::filesystem::path& root);

/// content_digest_v2 of `root` from `listing`, its listing taken moments before by the same run
/// (the skill scan's), so that the folder is not listed again: the files are still read now, the
/// folders the listing did not enter are listed now, and a failure it recorded is thrown as a
/// listing of this call's own would have met it.
std::string content_digest_v2(const std::filesystem::path& root, const ListedFolder& listing);

/// The digest form of older versions (64 hex digits, no prefix, no sizes), computed only to
/// compare a folder with a digest recorded in that form. Same failures, without the change check.
std::string legacy_content_digest(const std::filesystem::path& root);

/// Emits once per process the warning that a legacy digest was accepted.
void warn_legacy_digest_accepted();

}  // namespace plumewise::core::model
