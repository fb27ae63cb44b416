/*
 * Maps a node to the position of a variant in `names`, by name or, where the form allows, by
 * integer index. A string is always taken as a name, even if it holds digits.
 */
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::toml {

std::size_t read_variant(const Node& node, std::span<const std::string_view> names, VariantForm form) {
    if (node.kind() == ValueKind::String) {
        std::string name = node.string();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        throw unknown_variant_error(name, names, node.position());
    }
    if (form == VariantForm::NameOrIndex && node.kind() == ValueKind::Integer) {
        std::string expected = "variant index 0 <= i < " + std::to_string(names.size());
        std::int64_t index = node.integer<std::int64_t>();
        // Testing the sign first makes the unsigned cast sound; with three names, 0 to 2 pass and
        // 3 fails.
        if (index < 0 || static_cast<std::uint64_t>(index) >= names.size()) node.fail_invalid_value(expected);
        return static_cast<std::size_t>(index);
    }
    node.fail_invalid_type("variant identifier");
}

}  // namespace plumewise::core::toml
