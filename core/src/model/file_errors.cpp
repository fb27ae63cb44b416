#include "plumewise/core/model/file_errors.hpp"

#include <string_view>

namespace plumewise::core {

namespace {

constexpr std::string_view kParseLabel = "Parse error: ";

}  // namespace

ServiceError file_io_error(std::error_code error) { return file_io_error(error.message()); }

ServiceError file_io_error(const std::string& message) { return ServiceError::config("IO error: " + message); }

ServiceError file_parse_error(const std::string& message) { return ServiceError::config(std::string(kParseLabel) + message); }

ServiceError file_serialize_error(const std::string& message) { return ServiceError::config("Serialize error: " + message); }

std::optional<std::string> parse_error_message(const ServiceError& error) {
    const std::string& detail = error.detail();
    if (error.kind() != ServiceError::Kind::Config || !detail.starts_with(kParseLabel)) return std::nullopt;
    return detail.substr(kParseLabel.size());
}

}  // namespace plumewise::core
