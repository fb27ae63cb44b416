#pragma once

// A folder's entries as the file system lists them, with the folders below it listed alike, so
// that one walk (the skill scan's) can serve a later reading of the same folders (their content
// digests) in the same run, which then lists none of them again; with the files' stats, the
// signatures of those folders and of their SKILL.md files need no stat of their own either.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plumewise/foundation/files/stat_signature.hpp"

namespace plumewise::core::model {

struct ListedFolder;
struct TreeSignatures;

/// What the file system said of a regular file as it was listed.
struct ListedFileStat {
    foundation::files::StatSignature signature;
    /// Where the file system keeps creation times.
    std::optional<std::int64_t> born_ns;
};

struct ListedEntry {
    std::string name;
    /// The entry's own type: a link is a link, never what it points to; none where the type could
    /// not be told.
    std::filesystem::file_type type = std::filesystem::file_type::none;
    /// Why the type could not be told.
    std::error_code failure;
    /// A folder's own listing where it was entered; null where it was not.
    std::unique_ptr<ListedFolder> below;
    /// A regular file's stat, where the walk was asked to take them and could.
    std::optional<ListedFileStat> stat;
};

struct ListedFolder {
    /// In the order the file system lists them, "." and ".." left out.
    std::vector<ListedEntry> entries;
    /// Why the folder could not be listed, or why the listing ended early: the entries are then
    /// the ones read before.
    std::error_code failure;
    /// foundation::files::signature_clock_now just before the walk that listed it began, so that a
    /// signature made of its stats knows how racy they are.
    std::int64_t taken_at_ns = 0;
    /// The folder's own signature, taken before its entries were read, where the walk took the
    /// stats: a folder's times move whenever an entry is added to it, removed or renamed.
    std::optional<foundation::files::StatSignature> signature;
};

/// Whether a walk takes the stat of each regular file it lists.
enum class FileStats { Skip, Take };

/// Lists `folder` (through a link to it) and, depth first, each folder below it whose name
/// `enter` accepts, each opened from its parent and never through a link. Never throws for the
/// file system: every failure is recorded where it happened and the rest is listed. Deep trees
/// are walked without recursion.
ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter,
                              FileStats stats = FileStats::Skip);

/// The same with FileStats::Take, told from `recorded` (the tree's signatures, its folders' among
/// them) wherever it still holds: a folder whose signature is the recorded one, and was not racy
/// then, has the entries the record names and is not listed, each of its files looked at by one
/// stat; a folder changed since, racy or unrecorded is listed, and the folders below it are told
/// the same way. The entries come in the record's order where it told them.
ListedFolder list_folder_tree(const std::string& folder, const std::function<bool(std::string_view)>& enter,
                              const TreeSignatures& recorded);

/// The entry named `name` of `listed`; null when it lists none.
const ListedEntry* find_entry(const ListedFolder& listed, std::string_view name);

/// `name` below `folder`, as `folder / name` would spell it, without splitting the path into
/// components as a path object does.
std::string path_below(const std::string& folder, std::string_view name);

/// Listings of several folders taken by one walk, by the folder's path.
using FolderListings = std::map<std::string, ListedFolder, std::less<>>;

/// The listing of `folder` among `listings`, or found below the listing of a folder above it;
/// null where none lists it.
const ListedFolder* find_listed_folder(const FolderListings& listings, std::string_view folder);

}  // namespace plumewise::core::model
