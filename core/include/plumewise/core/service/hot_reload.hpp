#pragma once

// The component that reloads skills when the project changes on disk, and the event channel it
// publishes on. Starting it watches nothing: it looks when asked, so a service behaves the same
// with or without it until then, and no thread watches in the background.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/core/service/project_signature.hpp"
#include "plumewise/core/service/skill_manager.hpp"
#include "plumewise/core/storage/filesystem_storage.hpp"

namespace plumewise::core::service {

/// A broadcast channel of service events with a bounded history.
struct EventBus {
    std::size_t capacity = 1024;
    std::size_t history_limit = 100;
};

class HotReloadManager {
public:
    HotReloadManager(std::shared_ptr<storage::FilesystemStorage> storage, std::shared_ptr<EventBus> events)
        : storage_(std::move(storage)), events_(std::move(events)) {}

    /// Never fails.
    void start(std::vector<std::filesystem::path> watch_paths) { static_cast<void>(watch_paths); }

    /// Rescans the storage folder into `skills` (SkillManagement::replace_loaded_skills) when the
    /// signature of `state_files` and of that folder differs from the one taken before the last
    /// rescan, and on the first call, since the scan that filled `skills` took none. Callers
    /// wait for a rescan in progress. A skill that cannot be loaded is logged as a warning the
    /// first time a rescan meets it; a rescan that fails is logged and leaves `skills` as they
    /// were. Returns whether `skills` changed.
    bool reload_if_changed(const std::vector<std::filesystem::path>& state_files, SkillManagement& skills);

    const std::shared_ptr<EventBus>& events() const { return events_; }

private:
    // Called with reload_mutex_ held.
    bool changed_since_loaded(const std::vector<std::filesystem::path>& state_files);
    void report_skipped(const std::string& warnings, bool first);

    std::shared_ptr<storage::FilesystemStorage> storage_;
    std::shared_ptr<EventBus> events_;
    std::mutex reload_mutex_;
    std::optional<ProjectSignature> loaded_;
    /// Whether the skills folder's stamp in loaded_ was too recent to tell changes by.
    bool listing_unsure_ = false;
    /// The skipped skills the last rescan reported, so that each is reported once.
    std::set<std::string> skipped_;
};

}  // namespace plumewise::core::service
