#pragma once

// Walking a skills folder for skill folders. Hidden entries (".git", ".env", ...) and the build
// and dependency folders of common toolchains ("node_modules", "target", "__pycache__") are
// neither reported nor entered: they hold no skills and can be huge.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace plumewise::core::storage {

/// Any name that starts with "." and exactly "node_modules", "target" and "__pycache__"
/// (compared whole and with case).
bool is_skipped_dir_name(std::string_view name);

/// One entry the walk reached.
struct SkillDirEntry {
    std::filesystem::path path;
    /// The entry's own type: a link is reported as a link, never as what it points to.
    std::filesystem::file_type type = std::filesystem::file_type::none;
};

/// A place the walk could not read; the walk goes on with the rest.
struct SkillWalkFailure {
    std::filesystem::path path;
    std::error_code error;

    /// "cannot read '{path}': {error}"
    std::string message() const;
};

using SkillWalkItem = std::variant<SkillDirEntry, SkillWalkFailure>;

/// Hands `visit` the root first, then everything below it depth first, each folder's entries in
/// the order the file system lists them, leaving out entries with skipped names (a skipped
/// folder is not entered). Links below the root are reported but not followed; a root given
/// through a link is entered. A name that is not UTF-8 is never skipped.
void walk_skill_directories(const std::filesystem::path& root, const std::function<void(const SkillWalkItem&)>& visit);

/// The next entry of `listing` whose name is not skipped, or none at its end. A listing that
/// fails to read further simply ends.
std::optional<std::filesystem::path> next_skill_dir_entry(std::filesystem::directory_iterator& listing);

/// A listing of `folder` for next_skill_dir_entry; an empty one when the folder cannot be listed.
std::filesystem::directory_iterator list_skill_dir(const std::filesystem::path& folder);

}  // namespace plumewise::core::storage
