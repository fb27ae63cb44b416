#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

namespace plumewise::foundation::files {

/// The system's temporary folder (TMPDIR and its kin, else /tmp); an empty path with `error` set
/// when that is not a folder.
std::filesystem::path system_temp_folder(std::error_code& error);

/// Creates a new folder, readable by this user only, in the system's temporary folder, named
/// `prefix` followed by six random characters, and returns its path. On failure returns an empty
/// path with `error` set; each caller reports it in its own terms.
std::filesystem::path create_temp_folder(std::string_view prefix, std::error_code& error);

/// The same in `parent`, which is created with its ancestors when missing.
std::filesystem::path create_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                            std::error_code& error);

/// A scratch folder as create_temp_folder makes it, named `prefix`, this process's owner tag
/// (ProcessOwner), "-" and six random characters, so that a later run can remove it once this
/// process is gone without removing the folder of a run that is still at work.
std::filesystem::path create_owned_temp_folder(std::string_view prefix, std::error_code& error);

/// Removes the folders that create_owned_temp_folder made with one of `prefixes` in `parent`
/// (the system's temporary folder when empty) whose owner no longer runs and that `may_remove`
/// (when given) lets go, and returns how many went. Only folders of this account are touched,
/// never a link or a file.
std::size_t remove_orphaned_temp_folders(std::span<const std::string_view> prefixes,
                                         const std::filesystem::path& parent = {},
                                         const std::function<bool(const std::filesystem::path&)>& may_remove = {});

/// Removes this process's own such folders: for a run that ends on a signal while the code that
/// would remove them is still at work on other threads.
std::size_t remove_own_temp_folders(std::span<const std::string_view> prefixes,
                                    const std::filesystem::path& parent = {});

/// A scratch folder its owner removes when done, kept in a list until then: the program ends
/// without running the destructors of what it still holds, so remove_folders_left_at_end() is
/// called where it ends and removes what no owner got to.
void remove_at_end_if_left(const std::filesystem::path& folder);
/// Takes `folder` off that list: its owner removed it, or hands it on.
void forget_at_end(const std::filesystem::path& folder);
/// Removes every folder still on the list; from then on create_owned_temp_folder_removed_at_end
/// makes none.
void remove_folders_left_at_end();
/// create_owned_temp_folder and remove_at_end_if_left in one step, so that a program ending on a
/// signal between the two cannot leave the folder: fails with operation_canceled once the
/// program's folders were removed.
std::filesystem::path create_owned_temp_folder_removed_at_end(std::string_view prefix, std::error_code& error);
/// Makes the folder `folder` (its parent must exist) and lists it in the same step; false, with
/// `error` clear, when something stands there already. Fails with operation_canceled once the
/// program's folders were removed.
bool create_folder_removed_at_end(const std::filesystem::path& folder, std::error_code& error);

}  // namespace plumewise::foundation::files
