#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plumewise::core::project_state {

/// The recovery markers of one writer lease, shared with the journals taken under it: they stand
/// on disk only while at least one backup folder of a change in flight is complete, and each such
/// folder has its "recovery = {folder}" line. A journal that ends drops its line before its
/// backups go, so a marker never outlives what it points at by a crash's width.
class RecoveryMarkers {
public:
    RecoveryMarkers(std::vector<std::filesystem::path> paths, std::string fixed_text);

    /// Adds `folder` (a complete backup) and writes every marker. Throws ServiceError Io; the
    /// markers then stand as they stood.
    void name(const std::filesystem::path& folder);
    /// Removes the line of `folder`; with none left, the markers themselves. False when a marker
    /// could not be changed: it may still name the folder, whose backups must then stay.
    bool drop(const std::filesystem::path& folder) noexcept;
    /// Removes every marker, whatever it names. Throws ServiceError Io as `drop` does.
    void remove_all();

    bool written() const { return written_; }
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    void write_all() const;

    std::vector<std::filesystem::path> paths_;
    std::string fixed_text_;
    std::vector<std::filesystem::path> folders_;
    bool written_ = false;
};

}  // namespace plumewise::core::project_state
