#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/service/skill_manager.hpp"

namespace plumewise::core::service {

/// Every regular file named SKILL.md or skill.md below the skills folder, skipped names left out
/// and none below a skill's own folder (storage::visit_skill_files), in path order so that which of two same-named skills wins never depends on the file system.
/// Unreadable folders are reported as warning events. `listings`, when given, receives the listing
/// of each folder the walk read, by its path; then the installed signature record that `recorded`
/// gives (asked for once the skills folder itself is listed, so that it can be read meanwhile)
/// tells each skill folder it holds wherever its signatures still hold, and only the folders that
/// changed are listed.
std::vector<std::filesystem::path> find_skill_files(
    const std::filesystem::path& skills_folder, model::FolderListings* listings = nullptr,
    const std::function<const model::SignatureRecord*()>& recorded = [] { return nullptr; });

/// The record of the skill whose SKILL.md is `skill_file`, its id `id_text` (the folder's name, or
/// a scoped skill's "scope/name"), validated after the folder's name. With
/// `parses`, what the file says is taken from there while the file is unchanged, and recorded
/// there when it had to be read. With `listed`, the scan's listing of the skill's folder, the
/// file's stats are the ones it took. Throws ServiceError.
model::SkillDefinition skill_record_from_file(const std::filesystem::path& skill_file, const std::string& id_text,
                                              model::SignatureRecord* parses = nullptr,
                                              const model::ListedFolder* listed = nullptr);

/// Registers the skill of each file found below `skills_folder` in order, a file of a scope folder
/// as "scope/name"; a file that fails is reported on `warnings` and skipped. Returns how many were
/// registered. `listings` are find_skill_files' of the same files.
std::size_t register_skill_files(const std::filesystem::path& skills_folder,
                                 const std::vector<std::filesystem::path>& skill_files, SkillManagement& skills,
                                 std::ostream& warnings, model::SignatureRecord* parses = nullptr,
                                 const model::FolderListings* listings = nullptr);

}  // namespace plumewise::core::service
