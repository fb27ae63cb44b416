#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::core::toml {

/// Where a value or key stands in the TOML text, counted from 1.
struct SourcePosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const SourcePosition&) const = default;
};

/// Any failure to read TOML text into a record: a syntax error or a value the record refuses.
/// `what()` is "TOML parse error at line L, column C: " followed by `problem()` when the position
/// is known, else `problem()` alone; callers that quote the reader's error use `what()`.
class TomlReadError : public std::runtime_error {
public:
    enum class Kind {
        Syntax,
        MissingField,
        DuplicateField,
        UnknownField,
        InvalidType,
        InvalidValue,
        UnknownVariant,
        NoVariantMatched,
        Custom,
    };

    TomlReadError(Kind kind, std::string problem, std::optional<SourcePosition> position);

    Kind kind() const noexcept { return kind_; }
    /// The problem alone, without the position.
    const std::string& problem() const noexcept { return problem_; }
    const std::optional<SourcePosition>& position() const noexcept { return position_; }

    /// "missing field `key`".
    static TomlReadError missing_field(std::string_view key, std::optional<SourcePosition> position);
    /// "duplicate field `key`".
    static TomlReadError duplicate_field(std::string_view key, std::optional<SourcePosition> position);
    /// "unknown field `key`, expected one of `a`, `b`" (the accepted keys in the given order).
    static TomlReadError unknown_field(std::string_view key, std::span<const std::string_view> accepted,
                                       std::optional<SourcePosition> position);
    /// "invalid type: {found}, expected {expected}", e.g. found "integer `2`", expected "a string".
    static TomlReadError invalid_type(std::string_view found, std::string_view expected,
                                      std::optional<SourcePosition> position);
    /// "invalid value: {found}, expected {expected}".
    static TomlReadError invalid_value(std::string_view found, std::string_view expected,
                                       std::optional<SourcePosition> position);
    /// "unknown variant `name`, expected one of `a`, `b`" (the accepted names in the given order).
    static TomlReadError unknown_variant(std::string_view name, std::span<const std::string_view> accepted,
                                         std::optional<SourcePosition> position);
    /// "data did not match any variant of untagged enum {enum_name}".
    static TomlReadError no_variant_matched(std::string_view enum_name, std::optional<SourcePosition> position);

private:
    Kind kind_;
    std::string problem_;
    std::optional<SourcePosition> position_;
};

/// A value that cannot be written as TOML (a path or text that is not valid UTF-8, an integer
/// beyond the 64-bit signed range). The writers check before producing any text.
class TomlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plumewise::core::toml
