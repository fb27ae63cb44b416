#pragma once

// Paths of managed skill folders and the file operations on them that never follow links: a link
// inside a skills folder may point anywhere, and acting through it would change files outside.

#include <filesystem>
#include <string>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::project_state {

/// The prefix of the staging folders an install makes beside a skill's folder: the next writer
/// after an interrupted change removes those it left.
inline constexpr std::string_view kInstallStagingPrefix = ".plumewise-install-";

/// Where a skill's folder sits in a skills folder.
struct SkillInstallPath {
    std::filesystem::path scope_dir;  ///< the scope's folder; the skills folder itself for an unscoped id
    std::filesystem::path skill_dir;
};

/// Maps a skill id to its folder: "name" to <skills>/name, "scope/name" to <skills>/scope/name.
/// Throws ServiceError: the id's validation error, or Validation when the scope folder is a link.
SkillInstallPath resolve_skill_install_path(const std::filesystem::path& skills_dir, std::string_view skill_id);

/// Removes the scope folder of a scoped skill whose folder is gone when nothing is left in it.
void remove_emptied_scope_folder(const std::filesystem::path& skills_dir, const SkillInstallPath& place);

/// Removes the skill's folder as remove_path_no_follow does, then its scope folder when that is
/// left empty. Throws what resolve_skill_install_path and remove_path_no_follow throw.
void remove_installed_skill_folder(const std::filesystem::path& skills_dir, std::string_view skill_id);

/// Whether a path that isn't there is an error for remove_path_no_follow.
enum class MissingPath { Fine, Fails };

/// Removes what stands at `path`: a link as a link (its target untouched), a folder with all it
/// holds (links inside removed as links, never entered), anything else as a file. A missing path
/// is fine unless `missing` says it fails. Throws ServiceError Io.
void remove_path_no_follow(const std::filesystem::path& path, MissingPath missing = MissingPath::Fine);

/// Removes the link at `path` itself, never its target. Throws std::system_error.
void remove_dir_entry(const std::filesystem::path& path);

/// The error a tree copy throws for the link it met.
using LinkRefusal = ServiceError (*)(const std::filesystem::path& link);

/// The refusal of links inside managed folders: Validation "Symbolic links are not permitted
/// inside managed directories: {path}".
ServiceError managed_link_refusal(const std::filesystem::path& link);

/// The error a tree copy throws for an entry that is neither file, folder nor link, of the kind
/// model::special_file_kind names ("FIFO", ...).
using SpecialRefusal = ServiceError (*)(std::string_view kind, const std::filesystem::path& entry);

/// The refusal of such entries inside managed folders: Validation "Unsupported managed path: {path}".
ServiceError managed_special_refusal(std::string_view kind, const std::filesystem::path& entry);

/// Copies the folder `source` to `target`, each file with its content and permissions, refusing
/// links anywhere in the tree (the source itself included) with `refuse_link`, and FIFOs, devices
/// and sockets with `refuse_special`. Throws ServiceError: those refusals, Validation for any other
/// entry that is neither file nor folder, Io for a failed walk or copy. What was copied before a
/// failure stays.
void copy_tree_refusing_links(const std::filesystem::path& source, const std::filesystem::path& target,
                              LinkRefusal refuse_link = managed_link_refusal,
                              SpecialRefusal refuse_special = managed_special_refusal);

/// copy_tree_refusing_links, except that a link below `source` is made again in the copy as a link
/// with the same target text, never followed; `source` itself is still refused when it is a link.
void copy_tree_keeping_links(const std::filesystem::path& source, const std::filesystem::path& target,
                             LinkRefusal refuse_link = managed_link_refusal,
                             SpecialRefusal refuse_special = managed_special_refusal);

/// copy_tree_refusing_links, returning the content digest of the copy: the files are copied in the
/// digest's order, each read once, digested and written (or, where the file system clones files,
/// cloned and read back). Throws as copy_tree_refusing_links does, and the digest's Validation
/// errors for a file name that is not UTF-8 and a file that shrinks while it is copied.
std::string copy_tree_digesting(const std::filesystem::path& source, const std::filesystem::path& target,
                                LinkRefusal refuse_link = managed_link_refusal,
                                SpecialRefusal refuse_special = managed_special_refusal);

/// Throws what copy_tree_refusing_links would throw for the first link or entry that is neither file
/// nor folder in the tree of `source`, meeting them in the same order, without copying anything.
void refuse_uncopyable_entries(const std::filesystem::path& source, LinkRefusal refuse_link = managed_link_refusal,
                               SpecialRefusal refuse_special = managed_special_refusal);

/// Throws `refuse_link`'s error for the first link found in the tree of the folder `folder`
/// (the folder itself included), ServiceError Io for a failed walk.
void refuse_links_in_tree(const std::filesystem::path& folder, LinkRefusal refuse_link = managed_link_refusal);

}  // namespace plumewise::core::project_state
