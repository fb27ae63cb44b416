#pragma once

// Comparing folders with content digests recorded in locks, bundle records and managed state,
// whichever of the two digest forms was recorded.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::model {

class SignatureRecord;

/// True for the legacy form: exactly 64 characters, each 0-9 or a-f (lower case only).
bool is_sha256_hex(std::string_view text);

/// Whether the folder still matches the recorded digest, compared as exact text. A legacy record
/// is checked against the legacy digest and, when it matches, the legacy warning is emitted once;
/// anything else against the current digest. Digest failures propagate as ServiceError.
bool content_digest_matches(const std::filesystem::path& folder, std::string_view recorded);
/// The same, a current-form digest trusted from `signatures` (when given) while the folder's files
/// keep the signatures recorded there; one computed is recorded.
bool content_digest_matches(const std::filesystem::path& folder, std::string_view recorded, SignatureRecord* signatures);

/// True when two entries differ while being of the same form; a legacy entry beside a current one
/// is no conflict.
bool has_conflicting_digests(const std::vector<std::string>& digests);

/// True when the folder matches every digest, checked in order up to the first mismatch; true for
/// an empty list without looking at the folder.
bool digest_matches_all(const std::vector<std::string>& digests, const std::filesystem::path& folder,
                        SignatureRecord* signatures = nullptr);

}  // namespace plumewise::core::model
