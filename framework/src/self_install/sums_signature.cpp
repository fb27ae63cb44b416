/*
 * Checks a minisign signature over a checksum list against a minisign public key. Key and
 * signature texts are split into lines, decoded from strict base64 and cut into fixed-size fields;
 * check_signature then matches the key ids and verifies two Ed25519 signatures. The helpers signal
 * trouble by throwing MinisignFailure, which the two public functions catch and turn into a
 * message or a SelfInstallError.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/foundation/crypto/blake2b.hpp"
#include "plumewise/foundation/crypto/ed25519.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/base64.hpp"
#include "plumewise/foundation/text/lines.hpp"

namespace plumewise::framework::self_install {

namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kLegacyAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;

// One failure of the reader or the check, with minisign's own wording.
struct MinisignFailure {
    // A view is enough because each throw passes one of the constants above, which live as long as
    // the program.
    std::string_view message;
};

// Both fields hold raw decoded bytes, not text.
struct PublicKey {
    std::string key_id;
    std::string key;
};

struct Signature {
    std::string algorithm;
    std::string key_id;
    std::string signature;
    std::string trusted_comment;
    // Covers the signature bytes followed by the trusted comment, not the checksum list.
    std::string global_signature;
};

// Only the canonical form, standard alphabet with exact padding, so that one text has one reading.
std::string strict_base64(std::string_view text) {
    std::optional<std::string> bytes = foundation::text::decode_base64(text);
    // Encoding again catches stray bits that a lenient decoder would ignore: "QQ==" is the byte
    // 'A', and "QR==" could decode to the same byte but does not encode back to itself.
    if (!bytes || foundation::text::encode_base64(*bytes) != text) throw MinisignFailure{kInvalidEncoding};
    return *bytes;
}

PublicKey parse_public_key(std::string_view text) {
    std::string_view line = text;
    // Without a newline the text is the bare base64 key. With one it must be the file form,
    // comment line first, so a bare key followed by a newline is rejected.
    if (text.find('\n') != std::string_view::npos) {
        const std::vector<std::string_view> lines = foundation::text::split_lines(text);
        if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) throw MinisignFailure{kInvalidEncoding};
        line = lines[1];
    }
    const std::string bytes = strict_base64(line);
    // 2 + 8 + 32 = 42 bytes. The exact size is settled first so that the cuts below yield full
    // fields.
    if (bytes.size() != kAlgorithmBytes + kKeyIdBytes + foundation::crypto::kEd25519PublicKeyBytes) {
        throw MinisignFailure{kInvalidEncoding};
    }
    if (bytes.substr(0, kAlgorithmBytes) != "Ed") throw MinisignFailure{kUnsupportedAlgorithm};
    return {bytes.substr(kAlgorithmBytes, kKeyIdBytes), bytes.substr(kAlgorithmBytes + kKeyIdBytes)};
}

Signature parse_signature(std::string_view text) {
    const std::vector<std::string_view> lines = foundation::text::split_lines(text);
    // Expected order: untrusted comment, signature, trusted comment, global signature. The content
    // of the first line is not looked at, and lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) throw MinisignFailure{kInvalidEncoding};
    const std::string bytes = strict_base64(lines[1]);
    const std::string global = strict_base64(lines[3]);
    if (bytes.size() != kAlgorithmBytes + kKeyIdBytes + foundation::crypto::kEd25519SignatureBytes ||
        global.size() != foundation::crypto::kEd25519SignatureBytes) {
        throw MinisignFailure{kInvalidEncoding};
    }
    Signature signature{.algorithm = bytes.substr(0, kAlgorithmBytes),
                        .key_id = bytes.substr(kAlgorithmBytes, kKeyIdBytes),
                        .signature = bytes.substr(kAlgorithmBytes + kKeyIdBytes),
                        .trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size())),
                        .global_signature = global};
    // "Ed" passes here and is turned down in check_signature, where it gets the legacy message
    // instead of this one.
    if (signature.algorithm != "Ed" && signature.algorithm != "ED") throw MinisignFailure{kUnsupportedAlgorithm};
    return signature;
}

void check_signature(std::string_view sums, const Signature& signature, const PublicKey& key) {
    if (signature.key_id != key.key_id) throw MinisignFailure{kOtherKey};
    // The legacy form signs the whole file unhashed; only the pre-hashed one is accepted.
    if (signature.algorithm != "ED") throw MinisignFailure{kLegacyAlgorithm};
    // The first check covers the BLAKE2b-512 hash of the list, the second ties the trusted comment
    // to that signature. Either failing gives the same message.
    if (!foundation::crypto::verify_ed25519(key.key, foundation::crypto::blake2b_512(sums), signature.signature) ||
        !foundation::crypto::verify_ed25519(key.key, signature.signature + signature.trusted_comment,
                                signature.global_signature)) {
        throw MinisignFailure{kVerificationFailed};
    }
}

}  // namespace

// An empty result means only that the key has the right form; no signature is checked.
std::optional<std::string> minisign_public_key_error(std::string_view public_key) {
    try {
        parse_public_key(public_key);
        return std::nullopt;
    } catch (const MinisignFailure& failure) {
        return std::string(failure.message);
    }
}

// The key is parsed in its own try block so that its faults become bad_public_key and those of the
// signature bad_signature. If both are malformed, the key is reported.
void verify_sums_signature(std::string_view sums, std::string_view signature, std::string_view public_key) {
    PublicKey key;
    try {
        key = parse_public_key(public_key);
    } catch (const MinisignFailure& failure) {
        throw SelfInstallError::bad_public_key(failure.message);
    }
    try {
        check_signature(sums, parse_signature(signature), key);
    } catch (const MinisignFailure& failure) {
        throw SelfInstallError::bad_signature(failure.message);
    }
}

}  // namespace plumewise::framework::self_install
