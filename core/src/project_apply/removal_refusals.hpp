#pragma once

// The refusals of a removal that will not delete a skill's folder, with what would work instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace plumewise::core::project_apply {

enum class RemovalScope { Project, Global };

/// ". Delete {folder} yourself … and run `plumewise skill remove {id}` again; or …": the ways out
/// when the folder is not what the lock records.
std::string kept_folder_advice(const std::string& id, const std::filesystem::path& folder, RemovalScope scope);

/// Whether the folder holds the content `checksum` records. A special file in it, which no digest
/// reads, is refused naming the skill, with kept_folder_advice: ServiceError Validation.
bool folder_holds_locked_content(const std::filesystem::path& folder, std::string_view checksum, const std::string& id,
                                 RemovalScope scope);

}  // namespace plumewise::core::project_apply
