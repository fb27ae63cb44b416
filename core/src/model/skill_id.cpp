#include "plumewise/core/model/skill_id.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::model {

namespace {

constexpr std::size_t kMaxSkillIdBytes = 255;

// Alphabetic or numeric (Nd, Nl, No) characters, so accented letters and superscript digits pass.
// Malformed UTF-8 never matches.
bool has_skill_id_shape(std::string_view text) {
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
