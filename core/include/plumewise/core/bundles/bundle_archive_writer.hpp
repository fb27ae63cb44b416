#pragma once

// Writing a bundle archive from its manifest text, its lock and the resolved members, with the
// fixed entry order and settings that make a rebuild byte-identical.

#include <filesystem>
#include <string_view>

#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/bundles/bundle_members.hpp"
#include "plumewise/core/cache/zip_writer.hpp"

namespace plumewise::core::bundles {

/// Adds one entry. Throws ServiceError Validation "Failed to write bundle ZIP entry '{name}': ..."
/// when the writer refuses it, Io when its bytes cannot be written.
void write_bundle_zip(cache::DeterministicZipWriter& writer, std::string_view name, std::string_view bytes);
/// Writes the central directory. Throws ServiceError Validation "Failed to finish bundle ZIP: ..."
/// when the writer refuses, Io when the bytes cannot be written.
void finish_bundle_zip(cache::DeterministicZipWriter& writer);

/// Writes `skill-project.toml`, `skills.lock`, then every member's regular files as
/// `skills/<id>/<relative path>` (members in id order, each folder depth first in name order).
/// The archive goes to a temporary file beside `archive` that replaces it only once complete, so
/// a failed write leaves an earlier archive as it was and no partial file. Throws ServiceError:
/// Io for file failures; Config "Failed to serialize bundle skills.lock: ..."; Validation "Bundle
/// member '{id}' contains a symbolic link: {path}", the entry refusal, "Failed to finish bundle
/// ZIP: ...".
void write_bundle_archive(const std::filesystem::path& archive, std::string_view manifest_text,
                          const BundleArchiveLock& lock, const BundleMembers& members);

}  // namespace plumewise::core::bundles
