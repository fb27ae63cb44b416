#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::model {

// A project file (the manifest, a lock) that cannot be read or written is a configuration error.
// Its detail is the text below; callers put what they were doing in front of it with
// `with_context`.

/// The labels of a file's parse and serialize errors, before the reader's or writer's message.
inline constexpr std::string_view kFileParseLabel = "Parse error: ";
inline constexpr std::string_view kFileSerializeLabel = "Serialize error: ";

/// "IO error: {the system's message}".
ServiceError file_io_error(std::error_code error);
/// "IO error: {message}", for failures that have no system error code.
ServiceError file_io_error(const std::string& message);
/// "Parse error: {message}".
ServiceError file_parse_error(const std::string& message);
/// "Serialize error: {message}".
ServiceError file_serialize_error(const std::string& message);

/// The message of a file's parse error without its "Parse error: " label; none for any other
/// error.
std::optional<std::string> parse_error_message(const ServiceError& error);

/// The result of `call` on a project file; a TOML read error it throws goes on as the file's parse
/// error and a TOML write error as its serialize error.
template <typename Call>
decltype(auto) as_file_errors(Call&& call) {
    return toml::toml_errors_as(ServiceError::Kind::Config, kFileParseLabel, kFileSerializeLabel, std::forward<Call>(call));
}

}  // namespace plumewise::core::model
