#pragma once

// The component that reloads skills when the skills folder changes, and the event channel it
// publishes on. Starting it watches nothing yet, so a service behaves the same with or without it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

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

    const std::shared_ptr<EventBus>& events() const { return events_; }

private:
    std::shared_ptr<storage::FilesystemStorage> storage_;
    std::shared_ptr<EventBus> events_;
};

}  // namespace plumewise::core::service
