#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::core::search {

/// The member `key` of an indexed skill's frontmatter when it is a string; none otherwise (a
/// number or a list gives none, not its JSON text).
inline std::optional<std::string> frontmatter_string(const nlohmann::json& frontmatter, std::string_view key) {
    if (!frontmatter.is_object()) return std::nullopt;
    const auto member = frontmatter.find(std::string(key));
    if (member == frontmatter.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

}  // namespace plumewise::core::search
