#pragma once

// What the next writer does with the recovery markers an interrupted change left behind.

#include <filesystem>
#include <span>
#include <string>

namespace plumewise::core::project_state {

/// The refusal of a writer that finds `marker`: "A previous Plumewise mutation was interrupted;
/// inspect '{marker}' before changing managed state".
std::string interrupted_message(const std::filesystem::path& marker);

/// Deals with the markers found at `markers` by a writer that holds the locks of `project_root`
/// and `destination`. Markers that name no backups (no "recovery =" line, or only missing or
/// empty folders) recorded nothing to undo and are removed. Indexed backups of this project's
/// recovery folder are put back by rename, then the markers and the backups are removed. Either
/// leaves a one-line notice in the log. Throws ServiceError InvalidOperation, the markers left
/// alone, for backups it cannot read or trust (a person must look) and for a restore that fails
/// (the message then says what puts them back).
void recover_interrupted_change(std::span<const std::filesystem::path> markers,
                                const std::filesystem::path& project_root, const std::filesystem::path& destination);

/// Removes the backup folders of the project's recovery folder, and the folder itself when that
/// empties it. Called by a writer that holds the locks and found no marker, or has dealt with
/// them: a backup folder that no marker names is an unfinished capture or what a finished change
/// had not deleted yet, of use to nobody. Throws ServiceError Io.
void remove_unnamed_backups(const std::filesystem::path& project_root);

}  // namespace plumewise::core::project_state
