#pragma once

// The storage of the skills folder that the core service creates, and the walk that its skill
// discovery runs over that folder.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plumewise::core::storage {

/// What the core service needs of a storage backend.
class StorageBackend {
public:
    virtual ~StorageBackend() = default;
    /// Makes sure the storage is ready for use; throws ServiceError.
    virtual void initialize() = 0;
};

/// The skills folder on the local file system.
class FilesystemStorage final : public StorageBackend {
public:
    explicit FilesystemStorage(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    /// Creates the folder and its missing parents; an existing folder is fine. Throws ServiceError
    /// Custom "Failed to create storage directory: {error}".
    void initialize() override;

private:
    std::filesystem::path root_;
};

/// Creates `root` and its missing parents, or throws the storage-directory error above.
void create_storage_directory(const std::filesystem::path& root);

/// Names the skill discovery never reports or enters: hidden entries, and the dependency and build
/// folders of common tool chains (whole, case-sensitive names).
bool is_skipped_dir_name(std::string_view name);

/// The direct entries of `folder` without skipped names, in listing order. Entries that cannot be
/// read are left out; a folder that cannot be listed gives none.
std::vector<std::filesystem::directory_entry> skill_dir_entries(const std::filesystem::path& folder);

/// One step of walk_skill_directories: an entry with its own type (links not followed), or a
/// failure to read a folder, with the path it concerns.
struct WalkStep {
    std::filesystem::path path;
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::error_code error;

    bool failed() const { return static_cast<bool>(error); }
    /// "{path}: {error}" for a failed step.
    std::string error_text() const;
};

/// Visits `root` and then everything below it, depth first, in listing order, without following
/// links and without a depth limit. Skipped names are neither visited nor entered. A folder that
/// cannot be read is visited as a failed step and the walk goes on.
void walk_skill_directories(const std::filesystem::path& root, const std::function<void(const WalkStep&)>& visit);

}  // namespace plumewise::core::storage
