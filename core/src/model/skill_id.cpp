#include "plumewise/core/model/skill_id.hpp"

#include <optional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace {

// Counted in bytes: an id names the skill's folder, and 255 bytes is the file systems' name limit.
constexpr std::size_t kMaxSkillIdBytes = 255;

bool is_ascii_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The pattern's answer where the text settles it in ASCII: a byte no name takes, a second slash
// or an empty part fails wherever it stands; only text beyond ASCII needs the pattern.
std::optional<bool> ascii_skill_id_shape(std::string_view text) {
    bool part_empty = true;
    bool scoped = false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c == '/') {
            if (part_empty || scoped) return false;
            scoped = true;
            part_empty = true;
        } else if (is_ascii_name_char(c)) {
            part_empty = false;
        } else {
            return false;
        }
    }
    return !part_empty;
}

// Alphabetic or numeric (Nd, Nl, No) characters, so accented letters and superscript digits pass.
// Malformed UTF-8 never matches.
bool has_skill_id_shape(std::string_view text) {
    if (const std::optional<bool> settled = ascii_skill_id_shape(text)) return *settled;
    static const foundation::text::Pcre2Pattern pattern(R"(\A[\p{Alphabetic}\p{N}_-]+(?:/[\p{Alphabetic}\p{N}_-]+)?\z)");
    return pattern.matches(text);
}

}  // namespace

SkillId validate_skill_id(std::string text) {
    if (foundation::text::trim_unicode_white_space(text).empty()) throw ServiceError::validation("Skill ID cannot be empty");
    if (text.size() > kMaxSkillIdBytes) throw ServiceError::validation("Skill ID too long (max 255 bytes)");
    if (!has_skill_id_shape(text)) {
        throw ServiceError::validation(
            "Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore characters");
    }
    return SkillId(std::move(text));
}

}  // namespace plumewise::core::model
