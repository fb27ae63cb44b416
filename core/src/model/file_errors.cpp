/*
 * Builds the Config errors for reading, parsing and serializing a file, and recognises a parse
 * failure later by the label its detail starts with.
 */
#include "plumewise/core/model/file_errors.hpp"

namespace plumewise::core::model {

ServiceError file_io_error(std::error_code error) { return file_io_error(error.message()); }

ServiceError file_io_error(const std::string& message) { return ServiceError::config("IO error: " + message); }

ServiceError file_parse_error(const std::string& message) { return ServiceError::config(std::string(kFileParseLabel) + message); }

ServiceError file_serialize_error(const std::string& message) { return ServiceError::config(std::string(kFileSerializeLabel) + message); }

// Undoes file_parse_error: the label is cut off and the bare message returned, so the label must
// stay at the very start of the detail.
std::optional<std::string> parse_error_message(const ServiceError& error) {
    const std::string& detail = error.detail();
    if (error.kind() != ServiceError::Kind::Config || !detail.starts_with(kFileParseLabel)) return std::nullopt;
    return detail.substr(kFileParseLabel.size());
}

}  // namespace plumewise::core::model
