#pragma once

#include <filesystem>
#include <string>

namespace plumewise::core {

/// The whole file as bytes; ServiceError Io when it cannot be opened or read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace plumewise::core
