#pragma once

// How a skill file's place in a skills folder names its skill: a scoped skill lies one folder
// deeper, in a scope folder that is no skill itself.

#include <filesystem>
#include <set>
#include <string>

namespace plumewise::core::model {

/// The id text of the skill whose SKILL.md is `skill_file`, found below `skills_folder`:
/// "<scope>/<name>" for a file at <skills_folder>/<scope>/<name>/<file> whose scope folder is not
/// among `skill_folders` (the folders that hold a skill file), else the name of the file's folder.
/// Names that are not UTF-8 are given with replacement characters.
std::string skill_id_text_of_file(const std::filesystem::path& skills_folder, const std::filesystem::path& skill_file,
                                  const std::set<std::filesystem::path>& skill_folders);

/// The folders that hold one of `skill_files`, for skill_id_text_of_file.
template <typename Files>
std::set<std::filesystem::path> folders_of_skill_files(const Files& skill_files) {
    std::set<std::filesystem::path> folders;
    for (const std::filesystem::path& file : skill_files) folders.insert(file.parent_path());
    return folders;
}

}  // namespace plumewise::core::model
