#pragma once

// The files `project init` looks at and writes in the folder it sets up.

#include <filesystem>
#include <string>
#include <string_view>

namespace plumewise::core::manifest {

/// Which of its files the folder holds already, links followed.
struct InitFolder {
    bool has_manifest = false;
    bool has_skill_md = false;
};

InitFolder look_at_init_folder(const std::filesystem::path& folder);

/// The folder's SKILL.md as bytes. Throws std::filesystem::filesystem_error.
std::string read_init_skill_md(const std::filesystem::path& folder);

/// Writes `text` as the folder's skill-project.toml at `path`, atomically. Throws std::system_error.
void write_init_manifest(const std::filesystem::path& path, std::string_view text);

}  // namespace plumewise::core::manifest
