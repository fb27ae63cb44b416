#pragma once

// The tree copy that takes the stat signatures of what it copies, for a copy checked by them
// rather than by reading it back.

#include <filesystem>
#include <optional>

#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::project_state {

/// What copy_tree_signed saw of the files it copied.
struct SignedCopy {
    model::TreeSignatures source_before;  ///< each source file as it was opened
    model::TreeSignatures source_after;   ///< the same files once copied
    model::TreeSignatures copy;           ///< the files written, and each folder made once its entries were in
};

/// copy_tree_refusing_links, taking the stat signature of every file copied, of the source before
/// and after its copy and of the copy itself, without reading anything more. Throws as
/// copy_tree_refusing_links does.
SignedCopy copy_tree_signed(const std::filesystem::path& source, const std::filesystem::path& target,
                            LinkRefusal refuse_link = managed_link_refusal,
                            SpecialRefusal refuse_special = managed_special_refusal);

/// The same copy of the folders and files `listed` names (signatures taken with their folders),
/// without listing any folder: `source_after` holds the listed folders' signatures too, taken once
/// their files were copied (a folder's times move when an entry is added, whenever that was).
/// None, the copy left unfinished at `target`, where an
/// entry listed is gone or of another kind, or the listing is no tree. Throws as
/// copy_tree_signed does.
std::optional<SignedCopy> copy_listed_tree_signed(const std::filesystem::path& source, const std::filesystem::path& target,
                                                  const model::TreeSignatures& listed,
                                                  LinkRefusal refuse_link = managed_link_refusal,
                                                  SpecialRefusal refuse_special = managed_special_refusal);

}  // namespace plumewise::core::project_state
