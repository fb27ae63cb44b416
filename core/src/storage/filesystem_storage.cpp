#include "plumewise/core/storage/filesystem_storage.hpp"

#include <algorithm>
#include <array>

#include "plumewise/core/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/framework/utf8.hpp"

namespace plumewise::core::storage {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "plumewise_core::storage::filesystem";

bool is_skipped(const fs::path& path) {
    const std::string name = path.filename().string();
    // A name that is not UTF-8 is never one of the skipped names, however it begins.
    return framework::util::is_valid_utf8(name) && is_skipped_dir_name(name);
}

fs::file_type own_type(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    return error ? fs::file_type::none : status.type();
}

void walk_below(const fs::path& folder, const std::function<void(const WalkStep&)>& visit) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        if (is_skipped(entry.path())) continue;
        const fs::file_type type = own_type(entry);
        visit(WalkStep{entry.path(), type, {}});
        if (type == fs::file_type::directory) walk_below(entry.path(), visit);
    }
    if (error) visit(WalkStep{folder, fs::file_type::none, error});
}

}  // namespace

void create_storage_directory(const fs::path& root) {
    std::error_code error;
    fs::create_directories(root, error);
    if (error) throw ServiceError::custom("Failed to create storage directory: " + error.message());
}

void FilesystemStorage::initialize() {
    create_storage_directory(root_);
    logging::info(kLogTarget, "Filesystem storage initialized at: {}", root_.string());
}

bool is_skipped_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kToolFolders = {"node_modules", "target", "__pycache__"};
    return name.starts_with('.') || std::find(kToolFolders.begin(), kToolFolders.end(), name) != kToolFolders.end();
}

std::vector<fs::directory_entry> skill_dir_entries(const fs::path& folder) {
    std::vector<fs::directory_entry> kept;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (!is_skipped(entries->path())) kept.push_back(*entries);
    }
    return kept;
}

std::string WalkStep::error_text() const { return path.string() + ": " + error.message(); }

void walk_skill_directories(const fs::path& root, const std::function<void(const WalkStep&)>& visit) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(root, error);
    if (error) {
        visit(WalkStep{root, fs::file_type::none, error});
        return;
    }
    visit(WalkStep{root, status.type(), {}});
    if (status.type() == fs::file_type::directory) walk_below(root, visit);
}

}  // namespace plumewise::core::storage
