/*
 * Compares a skill folder with digests recorded earlier, in either of two forms. The shape of the
 * recorded text alone chooses the algorithm, so every comparison first passes through
 * is_sha256_hex.
 */
#include "plumewise/core/model/recorded_digest.hpp"

#include <algorithm>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/model/tree_signatures.hpp"

namespace plumewise::core::model {

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool content_digest_matches(const std::filesystem::path& folder, std::string_view recorded) {
    return content_digest_matches(folder, recorded, nullptr);
}

bool content_digest_matches(const std::filesystem::path& folder, std::string_view recorded, SignatureRecord* signatures) {
    // Exactly 64 lowercase hex digits select the legacy digest; other text, uppercase hex
    // included, is compared with the v2 digest. The signature record is not used for the legacy
    // form.
    if (is_sha256_hex(recorded)) {
        const bool matches = legacy_content_digest(folder) == recorded;
        if (matches) warn_legacy_digest_accepted();
        return matches;
    }
    if (signatures == nullptr) return content_digest_v2(folder) == recorded;
    return signed_digest(*signatures, folder, [&] { return content_digest_v2(folder); }) == recorded;
}

bool has_conflicting_digests(const std::vector<std::string>& digests) {
    for (std::size_t i = 0; i < digests.size(); ++i) {
        for (std::size_t j = i + 1; j < digests.size(); ++j) {
            // Only digests of the same form can contradict each other. Two different legacy
            // digests conflict, but a legacy and a v2 digest may describe the same content.
            if (digests[i] != digests[j] && is_sha256_hex(digests[i]) == is_sha256_hex(digests[j])) return true;
        }
    }
    return false;
}

bool digest_matches_all(const std::vector<std::string>& digests, const std::filesystem::path& folder,
                        SignatureRecord* signatures) {
    // An empty list matches any folder, and the check stops at the first digest that differs.
    return std::all_of(digests.begin(), digests.end(),
                       [&](const std::string& digest) { return content_digest_matches(folder, digest, signatures); });
}

}  // namespace plumewise::core::model
