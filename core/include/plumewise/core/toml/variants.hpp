#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/toml/node.hpp"

namespace plumewise::core::toml {

/// How a variant may be named in the text.
enum class VariantForm {
    Name,         ///< only by its name
    NameOrIndex,  ///< by its name or by its position in the list (0 for the first)
};

/// The position among `names` of the variant that `node` names, matched exactly. A name outside
/// the list is "unknown variant `x`, expected one of `a`, `b`"; an index outside the list is an
/// invalid value expecting "variant index 0 <= i < N"; any other kind of value an invalid type
/// expecting "variant identifier".
std::size_t read_variant(const Node& node, std::span<const std::string_view> names,
                         VariantForm form = VariantForm::Name);

/// The names of an enumeration's values as the files write them, in declaration order (the
/// order of the variant index and of error texts).
template <class E>
class EnumNames {
public:
    EnumNames(std::initializer_list<std::pair<E, std::string_view>> variants) {
        for (const auto& [value, name] : variants) {
            values_.push_back(value);
            names_.push_back(name);
        }
    }

    /// The value that `node` names; failures as for `read_variant`.
    E read(const Node& node, VariantForm form = VariantForm::Name) const {
        return values_[read_variant(node, names_, form)];
    }
    /// The name of `value` as written in files.
    std::string_view name(E value) const {
        for (std::size_t i = 0; i < values_.size(); ++i)
            if (values_[i] == value) return names_[i];
        throw std::logic_error("enumeration value without a name");
    }
    std::span<const std::string_view> names() const noexcept { return names_; }

private:
    std::vector<E> values_;
    std::vector<std::string_view> names_;
};

/// The tag of a tagged table, read from its key `key`; a missing key is "missing field `key`".
template <class E>
E read_tag(const TableNode& table, std::string_view key, const EnumNames<E>& variants,
           VariantForm form = VariantForm::Name) {
    std::optional<Node> tag = table.find(key);
    if (!tag) table.fail_missing_field(key);
    return variants.read(*tag, form);
}

/// Tries each shape in the given order and returns what the first that reads gives. When none
/// reads, fails at `node` with "data did not match any variant of untagged enum {enum_name}";
/// the shapes' own reasons are not reported.
template <class T>
T read_untagged(const Node& node, std::string_view enum_name,
                std::initializer_list<std::function<T(const Node&)>> shapes) {
    for (const auto& shape : shapes) {
        try {
            return shape(node);
        } catch (const ServiceError& error) {
            if (error.kind() != ServiceError::Kind::TomlRead) throw;
            // Not this shape; try the next one.
        }
    }
    throw no_variant_matched_error(enum_name, node.position());
}

}  // namespace plumewise::core::toml
