#pragma once

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "../cache/zip_test_writer.hpp"
#include "plumewise/core/install/fetch_origin.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::install::test {

inline std::string skill_md(const std::string& name, const std::string& version = "1.0.0") {
    return "---\nname: " + name + "\ndescription: A tool\nversion: " + version + "\n---\nUse it.\n";
}

/// A ZIP archive of the files (relative path to content).
inline std::string zip_of(const std::map<std::string, std::string>& files) {
    std::vector<cache::test::ZipTestEntry> entries;
    for (const auto& [name, content] : files) entries.push_back({.name = name, .data = content});
    return cache::test::build_zip(entries);
}

/// The entries directly below `folder`, by name; empty when it does not exist.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A fetch context over a scratch cache, with git retries that do not wait.
inline FetchContext fetch_context(const std::filesystem::path& cache_root, const std::filesystem::path& project_root) {
    storage::GitSettings git;
    git.first_retry_delay = std::chrono::milliseconds(1);
    git.network_attempts = 1;
    return FetchContext{.cache_root = cache_root, .project_root = project_root, .git = storage::GitStorage(git)};
}

}  // namespace plumewise::core::install::test
