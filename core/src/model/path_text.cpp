/*
 * Turns paths into UTF-8 text: path_to_utf8 throws on invalid bytes, so stored text is exact,
 * while path_display_text converts lossily and suits only display.
 */
#include "plumewise/core/model/path_text.hpp"

#include "plumewise/framework/text/utf8.hpp"

namespace plumewise::core {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!framework::text::is_valid_utf8(text)) {
        throw SerializeError(SerializeError::Kind::InvalidPathEncoding, "path contains invalid UTF-8 characters");
    }
    return text;
}

std::string path_display_text(const std::filesystem::path& path) {
    return framework::text::to_utf8_lossy(path.native());
}

}  // namespace plumewise::core
