#pragma once

// A bundle archive extracted once a command: the detection that looks into an archive hands its
// extraction on to the read that follows it, while the archive's file is as it was.

#include <sys/stat.h>

#include <filesystem>

#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::bundles {

/// The archive extracted into a new owner-only folder, or the extraction handed on for it when the
/// file still has the stat signature it had before that extraction. Throws the extraction's refusals.
storage::TempCheckout extract_bundle_zip(const std::filesystem::path& archive);

/// Hands `extraction` of `archive` on to the next extract_bundle_zip of the same file; `before` is
/// the file's stat signature taken before it was extracted. A file written too recently to tell a
/// later write by its times is not handed on.
void hand_on_extraction(const std::filesystem::path& archive, const struct ::stat& before, storage::TempCheckout extraction);

/// The stat signature of the archive's file, for hand_on_extraction; false when it cannot be taken.
bool archive_signature(const std::filesystem::path& archive, struct ::stat& signature);

}  // namespace plumewise::core::bundles
