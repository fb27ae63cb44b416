/*
 * Keeps skill records in a map guarded by a shared mutex, and creates or checks the storage folder
 * on disk. Listing copies the records under a shared lock, so readers can run side by side, while
 * clearing takes the lock alone; neither touches the folder.
 */
#include "plumewise/core/storage/filesystem_storage.hpp"

#include <mutex>
#include <shared_mutex>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"

#include "storage/log_targets.hpp"

namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {
}

void create_storage_directory(const fs::path& root) {
    std::error_code error;
    // A folder that already exists is no error here, so initialize can run again on the same root.
    fs::create_directories(root, error);
    if (error) throw ServiceError::custom("Failed to create storage directory: " + error.message());
}

// A failed query drops its error and gives false, the same as a missing folder.
bool storage_directory_exists(const fs::path& root) {
    std::error_code error;
    return fs::is_directory(root, error);
}

void FilesystemStorage::initialize() {
    create_storage_directory(root_);
    logging::info(kFilesystemLog, "Filesystem storage initialized at: {}", root_.string());
}

void FilesystemStorage::clear() {
    std::unique_lock lock(records_mutex_);
    records_.clear();
}

std::vector<StoredSkill> FilesystemStorage::list_skills() const {
    std::shared_lock lock(records_mutex_);
    std::vector<StoredSkill> skills;
    skills.reserve(records_.size());
    for (const auto& [key, skill] : records_) skills.push_back(skill);
    return skills;
}

}  // namespace plumewise::core::storage
