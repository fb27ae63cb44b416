#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/runtime/fair_shared_mutex.hpp"

namespace plumewise::core::storage {

/// What the storage keeps about one skill.
struct StoredSkill {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::optional<std::string> author;

    friend bool operator==(const StoredSkill&, const StoredSkill&) = default;
};

/// The storage backend of the core service for its skills folder; one per service, shared by
/// the components that read it. Safe to use from several threads at once.
class FilesystemStorage {
public:
    explicit FilesystemStorage(std::filesystem::path root) : root_(std::move(root)) {}
    FilesystemStorage(const FilesystemStorage&) = delete;
    FilesystemStorage& operator=(const FilesystemStorage&) = delete;

    const std::filesystem::path& root() const { return root_; }

    /// Creates the folder with its missing parents; an existing one is fine. Throws ServiceError
    /// (Custom) "Failed to create storage directory: {error}".
    void initialize();
    /// Forgets every record kept in memory; the folder is left alone.
    void clear();

    /// The records kept in memory, by key.
    std::vector<StoredSkill> list_skills() const;

private:
    std::filesystem::path root_;
    mutable runtime::FairSharedMutex records_mutex_;
    std::map<std::string, StoredSkill> records_;
};

/// Creates `root` and its missing parents, or throws the storage-directory error above.
void create_storage_directory(const std::filesystem::path& root);

/// Whether `root` is a folder, links followed; any failure to look says no.
bool storage_directory_exists(const std::filesystem::path& root);

}  // namespace plumewise::core::storage
