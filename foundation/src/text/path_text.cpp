/*
 * Turns paths into UTF-8 text, either strictly, throwing when the path is not valid UTF-8, or for
 * display, replacing ill-formed bytes and putting in the wanted separator.
 */
#include "plumewise/foundation/text/path_text.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::text {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!foundation::text::is_valid_utf8(text)) {
        throw SerializeError(SerializeError::Kind::InvalidPathEncoding, "path contains invalid UTF-8 characters");
    }
    return text;
}

std::string display_path_text(std::string_view generic_path, char separator) {
    std::string text = foundation::text::to_utf8_lossy(generic_path);
    // Replacing single bytes cannot damage a longer character, since UTF-8 never uses the byte of
    // '/' inside one.
    for (char& c : text) {
        if (c == '/') c = separator;
    }
    return text;
}

std::string display_path(const std::filesystem::path& path) {
    return display_path_text(path.generic_string(), static_cast<char>(std::filesystem::path::preferred_separator));
}

}  // namespace plumewise::foundation::text
