/*
 * Computes SHA-256 by two routes: short messages stay in a buffer and are hashed in process by
 * finish, while longer ones go to an OpenSSL context created on first need. Updates pass through
 * gather, which with flush keeps the bytes in order. finish picks the route from whether a context
 * exists and how much is buffered.
 */
#include "plumewise/foundation/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

#include "crypto/sha256_in_process.hpp"

namespace plumewise::foundation::crypto {
namespace {

EVP_MD_CTX* ctx(void* context) { return static_cast<EVP_MD_CTX*>(context); }

void check(int ok) {
    if (ok != 1) throw std::runtime_error("SHA-256 computation failed");
}

// Fetched once: an implicit fetch by name on every start costs more than hashing a small file.
const EVP_MD* sha256_method() {
    // Initialised once, even with several threads, and kept for the process. EVP_sha256 is used
    // when the fetch fails.
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return method;
}

}  // namespace

void prepare_sha256() { static_cast<void>(sha256_method()); }

Sha256::Sha256() = default;

Sha256::~Sha256() {
    if (context_ != nullptr) EVP_MD_CTX_free(ctx(context_));
}

// The library's context, made when the message turns out longer than what is hashed in process.
void* Sha256::library_context() {
    if (context_ != nullptr) return context_;
    context_ = EVP_MD_CTX_new();
    // The context is already in the member when the init check below can throw, so the destructor
    // still frees it.
    if (context_ == nullptr) throw std::bad_alloc();
    check(EVP_DigestInit_ex(ctx(context_), sha256_method(), nullptr));
    return context_;
}

void Sha256::gather(const std::uint8_t* bytes, std::size_t size) {
    // Older bytes must reach the context before newer ones, so the buffer is emptied first when
    // the piece does not fit. A piece of kGathered bytes or more then finds it empty and can
    // bypass it.
    if (gathered_size_ + size > kGathered) flush();
    if (size >= kGathered) {
        check(EVP_DigestUpdate(ctx(library_context()), bytes, size));
        return;
    }
    std::memcpy(gathered_.data() + gathered_size_, bytes, size);
    gathered_size_ += size;
}

void Sha256::flush() {
    if (gathered_size_ == 0) return;
    check(EVP_DigestUpdate(ctx(library_context()), gathered_.data(), gathered_size_));
    gathered_size_ = 0;
}

void Sha256::update(std::span<const std::uint8_t> bytes) { gather(bytes.data(), bytes.size()); }

void Sha256::update(std::string_view bytes) {
    gather(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Sha256::update_u64(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    // Big-endian, whatever the machine: 258 leaves 2 in byte 7, 1 in byte 6 and zero in the rest.
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    update(bytes);
}

// The prefix keeps field borders in the hash: "ab" then "c" gives other input than "a" then "bc".
void Sha256::update_length_prefixed(std::string_view bytes) {
    update_u64(bytes.size());
    update(bytes);
}

Sha256Digest Sha256::finish() {
    // Without a context nothing has been flushed, so the buffer holds the whole message.
    if (context_ == nullptr && gathered_size_ <= kInProcess) {
        return sha256_in_process(std::span<const std::uint8_t>(gathered_.data(), gathered_size_));
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    flush();
    check(EVP_DigestFinal_ex(ctx(library_context()), digest.data(), &length));
    return digest;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // The high half comes first: 0xa5 gives `a5`.
        text[2 * index] = kDigits[bytes[index] >> 4];
        text[2 * index + 1] = kDigits[bytes[index] & 0x0f];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return lower_hex(hash.finish());
}

}  // namespace plumewise::foundation::crypto
