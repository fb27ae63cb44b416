/*
 * Reduces a benchmark's files to one SHA-256 in lower-case hex, which changes when a file's path
 * or content does. Each file adds its path, a zero byte, its size and its bytes, in sorted path
 * order. The paths are taken relative to the metrics file where possible.
 */
#include <algorithm>
#include <array>
#include <cstdint>

#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace {

namespace fs = std::filesystem;

// The file's path below the metrics file's folder, so that moving both together keeps the digest;
// the whole path when it lies elsewhere.
std::string digest_path(const fs::path& folder, const fs::path& file) {
    // Worked out from the path texts alone, without the disk: for the folder bench,
    // bench/a/checks.toml gives a/checks.toml, while other/x gives ../other/x and so keeps its
    // whole path.
    const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    const bool below = !relative.empty() && *relative.begin() != "..";
    std::string text = foundation::text::display_path_text((below ? relative : file).generic_string(), '/');
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Little-endian, unlike Sha256::update_u64.
std::array<std::uint8_t, 8> little_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    // The lowest byte comes first: 258 gives 2, 1 and then six zeros.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

}  // namespace

std::string benchmark_digest(const fs::path& metrics_path, std::vector<fs::path> files) {
    // Sorting makes the digest independent of the caller's order, and unique needs it, since it
    // drops only neighbouring duplicates.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    const fs::path folder = metrics_path.has_parent_path() ? metrics_path.parent_path() : fs::path(".");
    foundation::crypto::Sha256 digest;
    for (const fs::path& file : files) {
        std::string bytes;
        try {
            bytes = foundation::files::read_file(file);
        } catch (const fs::filesystem_error& failure) {
            throw EvalError::scorecard_input_unreadable(foundation::text::display_path(file), failure.code().message());
        }
        digest.update(digest_path(folder, file));
        // The length is given because a view made from "\0" alone would be empty. This byte ends
        // the path and the size bounds the content, so bytes cannot pass from one to the other
        // unnoticed.
        digest.update(std::string_view("\0", 1));
        digest.update(little_endian(bytes.size()));
        digest.update(bytes);
    }
    return foundation::crypto::lower_hex(digest.finish());
}

}  // namespace plumewise::agents::evals::scorecard
