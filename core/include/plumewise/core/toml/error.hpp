#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::toml {

/// Where a value or key stands in the TOML text, counted from 1.
struct SourcePosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const SourcePosition&) const = default;
};

// A failure to read TOML text into a record (a syntax error or a value the record refuses) is a
// ServiceError of kind TomlRead. Its text is "TOML parse error at line L, column C: " followed by
// the problem when the position is known, else the problem alone; callers that quote the reader
// put their words before it with `context_as`.
//
// A value that cannot be written as TOML (a path or text that is not valid UTF-8, an integer
// beyond the 64-bit signed range) is one of kind TomlWrite. The writers check before producing
// any text.

/// The read error of `problem`, placed at `position` when there is one.
ServiceError read_error(const std::string& problem, std::optional<SourcePosition> position);
/// "missing field `key`".
ServiceError missing_field_error(std::string_view key, std::optional<SourcePosition> position);
/// "unknown field `key`, expected one of `a`, `b`" (the accepted keys in the given order).
ServiceError unknown_field_error(std::string_view key, std::span<const std::string_view> accepted,
                                 std::optional<SourcePosition> position);
/// "invalid type: {found}, expected {expected}", e.g. found "integer `2`", expected "a string".
ServiceError invalid_type_error(std::string_view found, std::string_view expected,
                                std::optional<SourcePosition> position);
/// "invalid value: {found}, expected {expected}".
ServiceError invalid_value_error(std::string_view found, std::string_view expected,
                                 std::optional<SourcePosition> position);
/// "unknown variant `name`, expected one of `a`, `b`" (the accepted names in the given order).
ServiceError unknown_variant_error(std::string_view name, std::span<const std::string_view> accepted,
                                   std::optional<SourcePosition> position);
/// "data did not match any variant of untagged enum {enum_name}".
ServiceError no_variant_matched_error(std::string_view enum_name, std::optional<SourcePosition> position);

/// The problem of a read error, without the position in front of it.
std::string read_problem(const ServiceError& error);

/// The write error of `message`.
ServiceError write_error(const std::string& message);

/// The result of `call`; a read error it throws goes on as an error of `kind` with `prefix` before
/// the reader's text, any other error as it is.
template <typename Call>
decltype(auto) read_error_as(ServiceError::Kind kind, std::string_view prefix, Call&& call) {
    return context_as(ServiceError::Kind::TomlRead, kind, prefix, std::forward<Call>(call));
}

/// The result of `call`; a write error it throws goes on as an error of `kind` with `prefix` before
/// the writer's text, any other error as it is.
template <typename Call>
decltype(auto) write_error_as(ServiceError::Kind kind, std::string_view prefix, Call&& call) {
    return context_as(ServiceError::Kind::TomlWrite, kind, prefix, std::forward<Call>(call));
}

/// The result of `call`, which both writes and reads TOML; its read and write errors go on as
/// errors of `kind`, each with its own prefix.
template <typename Call>
decltype(auto) toml_errors_as(ServiceError::Kind kind, std::string_view read_prefix, std::string_view write_prefix,
                              Call&& call) {
    return write_error_as(kind, write_prefix, [&]() -> decltype(auto) {
        return read_error_as(kind, read_prefix, std::forward<Call>(call));
    });
}

}  // namespace plumewise::core::toml
