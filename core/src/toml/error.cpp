#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::toml {

namespace {

std::string located(const std::string& problem, const std::optional<SourcePosition>& position) {
    if (!position) return problem;
    return "TOML parse error at line " + std::to_string(position->line) + ", column " +
           std::to_string(position->column) + ": " + problem;
}

std::string backquoted(std::string_view word) { return "`" + std::string(word) + "`"; }

// "`a`" for one accepted word, "one of `a`, `b`" for more.
std::string accepted_list(std::span<const std::string_view> accepted) {
    if (accepted.size() == 1) return backquoted(accepted.front());
    std::string list = "one of ";
    for (std::size_t i = 0; i < accepted.size(); ++i) list += (i == 0 ? "" : ", ") + backquoted(accepted[i]);
    return list;
}

}  // namespace

TomlReadError::TomlReadError(Kind kind, std::string problem, std::optional<SourcePosition> position)
    : std::runtime_error(located(problem, position)),
      kind_(kind),
      problem_(std::move(problem)),
      position_(position) {}

TomlReadError TomlReadError::missing_field(std::string_view key, std::optional<SourcePosition> position) {
    return {Kind::MissingField, "missing field " + backquoted(key), position};
}

TomlReadError TomlReadError::duplicate_field(std::string_view key, std::optional<SourcePosition> position) {
    return {Kind::DuplicateField, "duplicate field " + backquoted(key), position};
}

TomlReadError TomlReadError::unknown_field(std::string_view key, std::span<const std::string_view> accepted,
                                           std::optional<SourcePosition> position) {
    std::string problem = "unknown field " + backquoted(key) + ", ";
    problem += accepted.empty() ? "there are no fields" : "expected " + accepted_list(accepted);
    return {Kind::UnknownField, std::move(problem), position};
}

TomlReadError TomlReadError::invalid_type(std::string_view found, std::string_view expected,
                                          std::optional<SourcePosition> position) {
    return {Kind::InvalidType, "invalid type: " + std::string(found) + ", expected " + std::string(expected),
            position};
}

TomlReadError TomlReadError::invalid_value(std::string_view found, std::string_view expected,
                                           std::optional<SourcePosition> position) {
    return {Kind::InvalidValue, "invalid value: " + std::string(found) + ", expected " + std::string(expected),
            position};
}

TomlReadError TomlReadError::unknown_variant(std::string_view name, std::span<const std::string_view> accepted,
                                             std::optional<SourcePosition> position) {
    std::string problem = "unknown variant " + backquoted(name) + ", ";
    problem += accepted.empty() ? "there are no variants" : "expected " + accepted_list(accepted);
    return {Kind::UnknownVariant, std::move(problem), position};
}

TomlReadError TomlReadError::no_variant_matched(std::string_view enum_name, std::optional<SourcePosition> position) {
    return {Kind::NoVariantMatched, "data did not match any variant of untagged enum " + std::string(enum_name),
            position};
}

}  // namespace plumewise::core::toml
