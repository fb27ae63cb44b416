#pragma once

// How a skill file's place in a skills folder names its skill: a scoped skill lies one folder
// deeper, in a scope folder that is no skill itself.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace plumewise::core::model {

/// The folders that hold a skill file, found by their paths' text: a listing names a thousand of
/// them, and comparing std::filesystem::path values splits each one into its components.
class SkillFolders {
public:
    template <typename Files>
    explicit SkillFolders(const Files& skill_files) {
        folders_.reserve(skill_files.size());
        for (const std::filesystem::path& file : skill_files) add_folder_of(file);
    }

    /// Whether `folder` holds one of the files, as the paths compare (runs of separators are one).
    bool contains(std::string_view folder) const;

private:
    void add_folder_of(const std::filesystem::path& file);

    std::unordered_set<std::string> folders_;
};

/// The text of `file`'s folder as std::filesystem::path::parent_path gives it, read without
/// splitting the path into its components.
std::string_view parent_text(std::string_view file);

/// The id text of the skill whose SKILL.md is `skill_file`, found below `skills_folder`:
/// "<scope>/<name>" for a file at <skills_folder>/<scope>/<name>/<file> whose scope folder is not
/// among `skill_folders`, else the name of the file's folder. Names that are not UTF-8 are given
/// with replacement characters.
std::string skill_id_text_of_file(const std::filesystem::path& skills_folder, const std::filesystem::path& skill_file,
                                  const SkillFolders& skill_folders);

/// Refuses a set of skill ids that a skills folder cannot hold side by side: one whose scope is
/// another's id, whose folder would lie inside that skill's folder as part of its content.
/// Throws ServiceError (Validation) "skill '{scope}/{name}' would be installed inside the folder
/// of skill '{scope}'; a skill id cannot also be another skill's scope", for the first such id in
/// byte order.
void refuse_skill_inside_skill(std::vector<std::string_view> ids);

}  // namespace plumewise::core::model
