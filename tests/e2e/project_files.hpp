#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace plumewise::e2e {

/// A manifest of the tool table alone: the project's skills live in `skills/`.
inline const std::string kProjectManifest = "[tool.plumewise]\nskills_directory = \"skills\"\n";

/// Writes `text` to `file`, making its folder first.
inline void write_text(const std::filesystem::path& file, const std::string& text) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace plumewise::e2e
