#include "plumewise/core/model/skill_id.hpp"

#include <optional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace {

constexpr std::size_t kMaxSkillIdBytes = 255;

bool is_ascii_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The pattern below for text of ASCII characters only, which nearly every id is: an id is checked
// for each step of every skill an install or a listing touches.
std::optional<bool> ascii_skill_id_shape(std::string_view text) {
    std::size_t slashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c != '/') {
            if (!is_ascii_id_character(c)) return false;
            continue;
        }
        if (++slashes > 1 || i == 0 || i + 1 == text.size()) return false;
    }
    return !text.empty();
}

// Alphabetic or numeric (Nd, Nl, No) characters, so accented letters and superscript digits pass.
// Malformed UTF-8 never matches.
bool has_skill_id_shape(std::string_view text) {
    if (const std::optional<bool> ascii = ascii_skill_id_shape(text)) return *ascii;
    static const foundation::text::Pcre2Pattern pattern(R"(\A[\p{Alphabetic}\p{N}_-]+(?:/[\p{Alphabetic}\p{N}_-]+)?\z)");
    return pattern.matches(text);
}

}  // namespace

SkillId validate_skill_id(std::string text) {
    if (foundation::text::trim_unicode_white_space(text).empty()) throw ServiceError::validation("Skill ID cannot be empty");
    if (text.size() > kMaxSkillIdBytes) throw ServiceError::validation("Skill ID too long (max 255 characters)");
    if (!has_skill_id_shape(text)) {
        throw ServiceError::validation(
            "Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore characters");
    }
    return SkillId(std::move(text));
}

}  // namespace plumewise::core::model
