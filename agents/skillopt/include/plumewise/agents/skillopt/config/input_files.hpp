#pragma once

#include <filesystem>
#include <string>

namespace plumewise::agents::skillopt::config {

/// Whether the file system reports an entry at `path`; a folder counts.
bool entry_exists(const std::filesystem::path& path);

/// The whole file at `path`, which must be UTF-8. Throws SkilloptError TextRead.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace plumewise::agents::skillopt::config
