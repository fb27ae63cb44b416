#pragma once

// A folder's entries as the file system lists them, with the folders below it listed alike, so
// that one walk (the skill scan's) can serve a later reading of the same folders (their content
// digests) in the same run, which then lists none of them again.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plumewise::core::model {

struct ListedFolder;

struct ListedEntry {
    std::string name;
    /// The entry's own type: a link is a link, never what it points to; none where the type could
    /// not be told.
    std::filesystem::file_type type = std::filesystem::file_type::none;
    /// Why the type could not be told.
    std::error_code failure;
    /// A folder's own listing where it was entered; null where it was not.
    std::unique_ptr<ListedFolder> below;
};

struct ListedFolder {
    /// In the order the file system lists them, "." and ".." left out.
    std::vector<ListedEntry> entries;
    /// Why the folder could not be listed, or why the listing ended early: the entries are then
    /// the ones read before.
    std::error_code failure;
};

/// Lists `folder` (through a link to it) and, depth first, each folder below it whose name
/// `enter` accepts. Never throws for the file system: every failure is recorded where it happened
/// and the rest is listed. Deep trees are walked without recursion.
ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter);

/// `name` below `folder`, as `folder / name` would spell it, without splitting the path into
/// components as a path object does.
std::string path_below(const std::string& folder, std::string_view name);

/// Listings of several folders taken by one walk, by the folder's path.
using FolderListings = std::map<std::string, ListedFolder, std::less<>>;

}  // namespace plumewise::core::model
