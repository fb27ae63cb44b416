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
#include <vector>

#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/core/model/tree_signatures.hpp"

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

/// Which entries a walk takes: all but the skipped names (is_skipped_dir_name), or every one.
enum class Names { Skipped, Every };

/// What one walk of a skill folder read.
struct SkillFolderWalk {
    std::filesystem::path root;
    std::filesystem::file_type type = std::filesystem::file_type::none;  ///< the root's own type
    std::error_code failure;  ///< why the root could not be reached
    /// Where the root is a folder or a link to one: everything below it, entries with skipped
    /// names listed but not entered.
    std::optional<model::ListedFolder> listing;
    Names names = Names::Skipped;
};

/// Walks `root`: a root given through a link is entered, links below it are not followed, and a
/// folder with a skipped name is not entered. A name that is not UTF-8 is never skipped. `stats`
/// tells whether the listing takes each regular file's stat too.
SkillFolderWalk walk_skill_folder(const std::filesystem::path& root, model::FileStats stats = model::FileStats::Skip);

/// The same walk taking every entry, skipped names too: the skill index's own rule.
SkillFolderWalk walk_every_entry(const std::filesystem::path& root);

/// The same for an entry of a listing that told its type: a folder is not looked at again first.
SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, model::FileStats stats);
/// The same with the stats taken, told from `recorded` (the tree's signatures as last recorded)
/// wherever they still hold: a folder that did not change is not listed (model::list_folder_tree).
SkillFolderWalk walk_skill_folder(const SkillDirEntry& root, const model::TreeSignatures& recorded);

/// Hands `visit` what `walk` read: the root first, then everything below it depth first, each
/// folder's entries in the order the file system lists them, leaving out entries with skipped
/// names; a place that could not be read comes as a failure where the walk met it.
void visit_skill_walk(const SkillFolderWalk& walk, const std::function<void(const SkillWalkItem&)>& visit);
/// Whether an entry of a listing is a skill file to the search at hand.
using SkillFileTest = std::function<bool(const model::ListedEntry&)>;

/// The rule of every search for skills: a folder that holds a skill file is one skill, and
/// everything below it is that skill's content (its references may hold SKILL.md files of their
/// own), so no skill is looked for there.
///
/// Hands `visit` the root of `walk`, then depth first the skill files below it and every place
/// that could not be read, never going below a folder that holds a skill file, the root
/// included. No path is built for the rest.
void visit_skill_files(const SkillFolderWalk& walk, const std::function<void(const SkillWalkItem&)>& visit,
                       const SkillFileTest& is_skill_file);

/// Where a search for skill folders starts.
enum class SearchStart {
    /// A folder given as a skill or a tree of skills: when it holds a skill file, it is the one skill.
    MayBeSkill,
    /// A folder that holds skills (a repository): a skill file of its own is a skill, and the
    /// search still goes on below it.
    HoldsSkills,
};

/// The folders at or below `root` that hold a skill file, by visit_skill_files' rule, sorted by
/// path (component by component). `failure` is set to the first place that could not be read;
/// the folders found elsewhere are still returned.
std::vector<std::filesystem::path> find_skill_folders(const std::filesystem::path& root, SearchStart start,
                                                      const SkillFileTest& is_skill_file, std::error_code& failure);

/// An entry named exactly "SKILL.md" that is no folder: a link counts, so that the check of the
/// skill folder says what is wrong with it.
bool is_named_skill_file(const model::ListedEntry& entry);

/// visit_skill_walk of walk_skill_folder.
void walk_skill_directories(const std::filesystem::path& root, const std::function<void(const SkillWalkItem&)>& visit);

/// The next entry of `listing` whose name is not skipped, or none at its end. A listing that
/// fails to read further simply ends.
std::optional<std::filesystem::path> next_skill_dir_entry(std::filesystem::directory_iterator& listing);

/// A listing of `folder` for next_skill_dir_entry; an empty one when the folder cannot be listed.
std::filesystem::directory_iterator list_skill_dir(const std::filesystem::path& folder);

/// The entries of `folder` whose names are not skipped, as next_skill_dir_entry gives them, each
/// with its own type as the listing told it.
std::vector<SkillDirEntry> list_skill_dir_entries(const std::filesystem::path& folder);

}  // namespace plumewise::core::storage
