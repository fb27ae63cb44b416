#pragma once

#include <compare>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace plumewise::core::model {

/// A validated skill identifier: `name` or `scope/name`, 1 to 255 bytes, each part non-empty and
/// made only of Unicode letters and digits, `-` and `_`. Made only by validate_skill_id; kept
/// exactly as received and compared byte for byte.
class SkillId {
public:
    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }

    friend bool operator==(const SkillId&, const SkillId&) = default;
    friend auto operator<=>(const SkillId&, const SkillId&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SkillId& id) { return out << id.text_; }

private:
    explicit SkillId(std::string text) : text_(std::move(text)) {}
    friend SkillId validate_skill_id(std::string text);

    std::string text_;
};

/// Turns `text` into a SkillId, or throws ServiceError (Validation) with "Skill ID cannot be
/// empty", "Skill ID too long (max 255 bytes)" or "Skill ID must be 'name' or 'scope/name'
/// using only alphanumeric, dash, or underscore characters".
SkillId validate_skill_id(std::string text);

}  // namespace plumewise::core::model

template <>
struct std::hash<plumewise::core::model::SkillId> {
    std::size_t operator()(const plumewise::core::model::SkillId& id) const noexcept {
        return std::hash<std::string>{}(id.str());
    }
};
