#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plumewise::core::service {

/// The embedding endpoint; its presence gives the service a vector index.
struct EmbeddingSettings {
    std::string openai_base_url;
    std::string embedding_model;
    std::optional<std::filesystem::path> index_path;  ///< none: index.db in .plumewise of the skills folder
};

/// Settings of the hot-reload component beyond the ones the service itself reads.
struct HotReloadTuning {
    std::uint64_t debounce_ms = 1000;
    bool recursive = true;
};

/// Settings of running skill scripts.
struct ExecutionSettings {
    std::vector<std::string> interpreters{"python", "python3", "node"};
    std::chrono::seconds timeout{30};
    std::uint32_t max_concurrent = 100;
};

/// Settings of the sandbox that scripts run in.
struct SandboxSettings {
    std::vector<std::filesystem::path> temp_dirs{"/tmp", "./temp"};
    std::chrono::seconds timeout{60};
    std::map<std::string, std::string> environment;
};

/// Limits of the caches kept in memory.
struct CacheLimits {
    std::uint64_t max_entries = 1000;
    std::uint64_t ttl_seconds = 300;
    std::uint64_t cleanup_interval_seconds = 60;
};

/// What a core service is made from. Callers start from the default value and set what their
/// flags, manifest and environment say.
struct ServiceConfig {
    std::filesystem::path storage_path = "./skills";  ///< the skills folder the service scans
    std::vector<std::filesystem::path> watch_paths{"./skills"};
    bool hot_reload_enabled = true;
    std::optional<EmbeddingSettings> embedding;
    std::optional<std::filesystem::path> registry_index_path;
    std::optional<std::filesystem::path> cache_dir;  ///< none: the content cache's own root

    // Carried for the components that use them; the service itself reads none of them.
    HotReloadTuning hot_reload;
    ExecutionSettings execution;
    SandboxSettings sandbox;
    CacheLimits cache_limits;
};

}  // namespace plumewise::core::service
