#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// Failure to turn a record into text because one of its values cannot be written.
class SerializeError : public std::runtime_error {
public:
    enum class Kind { InvalidPathEncoding };
    SerializeError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// The text of a path for a document; throws SerializeError "path contains invalid UTF-8
/// characters" when the path is not valid UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);

/// A path in the generic form ("/" between components) as clients are shown it: `separator`
/// between components, ill-formed UTF-8 replaced.
std::string display_path_text(std::string_view generic_path, char separator);

/// display_path_text with the platform's own separator.
std::string display_path(const std::filesystem::path& path);

}  // namespace plumewise::foundation::text
