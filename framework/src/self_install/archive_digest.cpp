/*
 * Checks a downloaded archive against a text list of SHA-256 digests. The asset's digest is looked
 * up in the list, the file is hashed in blocks, and the two lower-case hex strings are compared.
 * Success returns quietly; an unlisted asset, an unreadable file or a differing digest throws a
 * SelfInstallError.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/lines.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlock = 65'536;
// SHA-256 yields 32 bytes, written as two hex digits each.
constexpr std::size_t kDigestDigits = 64;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_digest(std::string_view field) {
    if (field.size() != kDigestDigits) return false;
    for (const char c : field) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

// The digest of the first well-formed line naming `asset`.
std::optional<std::string> listed_digest(std::string_view sums, std::string_view asset) {
    for (std::string_view line : foundation::text::split_lines(sums)) {
        while (!line.empty() && is_white(line.back())) line.remove_suffix(1);
        // The digest field ends at the first white space. A line starting with white space gives
        // an empty field, which is_digest refuses.
        std::size_t split = 0;
        while (split < line.size() && !is_white(line[split])) ++split;
        // No white space means no file name, as with a blank line.
        if (split == line.size()) continue;
        std::string_view name = line.substr(split);
        while (!name.empty() && is_white(name.front())) name.remove_prefix(1);
        // Checksum tools put '*' before the name of a file read in binary mode, so "<digest>
        // *app.tar" names "app.tar". Spaces inside a name are kept.
        if (name.starts_with('*')) name.remove_prefix(1);
        const std::string_view field = line.substr(0, split);
        // A line with the right name but a malformed digest is passed over and the search goes on.
        // Lower-casing lets an upper-case list match the output of file_sha256.
        if (name == asset && is_digest(field)) return foundation::text::to_lower_ascii(field);
    }
    return std::nullopt;
}

}  // namespace

std::string file_sha256(const fs::path& path) {
    const foundation::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw SelfInstallError::archive_read(path, system_text(std::error_code(errno, std::system_category())));
    foundation::crypto::Sha256 hash;
    std::array<char, kHashBlock> block{};
    while (true) {
        const ssize_t got = ::read(fd.get(), block.data(), block.size());
        // A signal interrupted the read before any data arrived, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw SelfInstallError::archive_read(path, system_text(std::error_code(errno, std::system_category())));
        if (got == 0) break;
        // A read may fill just part of the block; hashing past `got` would mix in bytes left from
        // an earlier read.
        hash.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    return foundation::crypto::lower_hex(hash.finish());
}

void verify_archive_digest(const fs::path& archive, std::string_view asset, std::string_view sums) {
    // The lookup comes first, so an unlisted asset fails without the archive being opened.
    const std::optional<std::string> expected = listed_digest(sums, asset);
    if (!expected) throw SelfInstallError::not_listed(asset);
    const std::string actual = file_sha256(archive);
    if (actual != *expected) throw SelfInstallError::checksum_mismatch(asset, *expected, actual);
}

}  // namespace plumewise::framework::self_install
