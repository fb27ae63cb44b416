#pragma once

// SHA-256 with the framing helpers shared by the system's fingerprints (content digests, release
// digests, source fingerprints, index file hashes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plumewise::foundation::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// One running SHA-256 computation.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    /// The value as 8 big-endian bytes.
    void update_u64(std::uint64_t value);
    /// The byte length as 8 big-endian bytes, then the bytes.
    void update_length_prefixed(std::string_view bytes);
    /// Ends the computation; the object is not used afterwards.
    Sha256Digest finish();

private:
    // Small updates (the framing of many small files) gather here and reach the hash together:
    // each call into the library costs about as much as hashing a few hundred bytes.
    static constexpr std::size_t kGathered = 4096;
    // Messages up to this long are hashed in process, so that hashing a few names never loads the
    // library (about as much work as hashing a megabyte); longer ones are the library's.
    static constexpr std::size_t kInProcess = 1024;
    void gather(const std::uint8_t* bytes, std::size_t size);
    void flush();
    void* library_context();

    void* context_ = nullptr;
    std::array<std::uint8_t, kGathered> gathered_{};
    std::size_t gathered_size_ = 0;
};

/// Loads what SHA-256 runs on (a library opened on first use) now, so that a command about to hash
/// many files can pay for the loading beside other work rather than at its first file. Throws as
/// the first Sha256 would; a caller that only prepares may ignore that, the real use throws again.
void prepare_sha256();

/// Two lower-case hexadecimal digits per byte, high nibble first.
std::string lower_hex(std::span<const std::uint8_t> bytes);

/// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace plumewise::foundation::crypto
