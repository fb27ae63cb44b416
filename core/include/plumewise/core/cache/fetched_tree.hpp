#pragma once

// Finding the skill inside a fetched tree (a git checkout, an unpacked archive or a copy of a
// cache entry) without letting a subdirectory taken from an origin lead out of it. Nothing here
// changes the file system.

#include <filesystem>
#include <string_view>
#include <vector>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::cache {

/// `root` joined with `subdir`, whose parts may be separated by "/" or "\". Refuses, with
/// ServiceError (InvalidOperation), an absolute or drive-prefixed subdirectory, a leading "." and
/// any "..", a part that is not UTF-8 or not a safe path component, and an existing path that
/// leads out of the root through a link. A path that does not exist is returned unchecked; an
/// empty subdirectory gives the root.
std::filesystem::path resolve_checkout_subdir(const std::filesystem::path& root, const std::filesystem::path& subdir);

/// Where a fetched tree came from, as the error for a tree without a skill names it.
enum class FetchedFrom { ClonedRepository, DownloadedArchive };

/// The folder of the tree's one skill: the root when it holds SKILL.md, else its one direct
/// subfolder (a link to a folder counts) that holds one. Deeper folders are never searched.
/// Throws ServiceError: Validation when there is no such folder or several, Custom when the root
/// cannot be listed.
std::filesystem::path locate_single_skill_root(const std::filesystem::path& root,
                                               FetchedFrom from = FetchedFrom::ClonedRepository);

/// Every folder below `root` (not the root itself) that holds SKILL.md, at any depth but none
/// below a skill's own folder (storage::find_skill_folders), relative to the root and sorted by
/// path; skipped names (storage::is_skipped_dir_name) and links are not entered.
/// Throws ServiceError Custom when the tree cannot be walked.
std::vector<std::filesystem::path> list_skill_folders(const std::filesystem::path& root);

/// Whether a skill that calls itself `found` is the `expected` one: the same id, or, for a
/// repository origin only, a bare name equal to the name part of a scoped expected id (a folder
/// whose skill says "tool" when "acme/tool" was asked for).
bool skill_name_matches(std::string_view expected, std::string_view found, model::Origin::Kind origin_kind);

}  // namespace plumewise::core::cache
