#include "plumewise/core/cache/source_fingerprint.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

struct FingerprintFile {
    std::string relative;
    fs::path full;
};

std::string relative_text(const fs::path& relative) {
    std::string text;
    for (const fs::path& component : relative) {
        if (!text.empty()) text += '/';
        text += foundation::text::to_utf8_lossy(component.native());
    }
    return text;
}

std::vector<FingerprintFile> collect_files(const fs::path& directory) {
    std::vector<FingerprintFile> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(directory, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::file_type type = walk->symlink_status(error).type();
        model::throw_if_failed(error);
        if (type == fs::file_type::symlink) {
            throw ServiceError::validation("refusing to hash symlink: " + walk->path().string());
        }
        if (type == fs::file_type::directory) continue;
        files.push_back({relative_text(walk->path().lexically_relative(directory)), walk->path()});
    }
    model::throw_if_failed(error);
    return files;
}

void update_length_le(foundation::crypto::Sha256& hash, std::uint64_t length) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(length & 0xff);
        length >>= 8;
    }
    hash.update(bytes);
}

}  // namespace

std::string local_source_fingerprint(const fs::path& directory) {
    std::vector<FingerprintFile> files = collect_files(directory);
    std::stable_sort(files.begin(), files.end(),
                     [](const FingerprintFile& a, const FingerprintFile& b) { return a.relative < b.relative; });
    foundation::crypto::Sha256 hash;
    for (const FingerprintFile& file : files) {
        const std::string content = model::read_text_file(file.full);
        update_length_le(hash, file.relative.size());
        hash.update(file.relative);
        update_length_le(hash, content.size());
        hash.update(content);
    }
    return foundation::crypto::lower_hex(hash.finish());
}

std::string cached_local_source_fingerprint(const fs::path& cache_root, const fs::path& directory) {
    return cached_signed_digest(cache_root, SignedKind::SourceFingerprint, directory,
                                [&] { return local_source_fingerprint(directory); });
}

}  // namespace plumewise::core::cache
