#pragma once

// `[tool.plumewise]`: the program's own settings in `skill-project.toml`. Other tools' tables
// under `tool` are not stored; saves keep them by merging into the file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"
#include "plumewise/core/manifest/settings.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

struct PlumewiseToolConfig {
    std::optional<std::filesystem::path> skills_directory;
    std::optional<std::map<std::string, std::filesystem::path>> manifests;
    std::optional<EmbeddingConfigToml> embedding;
    std::optional<std::vector<RepositoryDefinition>> repositories;
    std::optional<HttpServerConfigToml> server;
    std::uint32_t install_depth = 5;
    bool skip_transitive = false;
    std::optional<EvalConfigToml> eval;
    bool auto_reindex = true;

    friend bool operator==(const PlumewiseToolConfig&, const PlumewiseToolConfig&) = default;
};

struct ToolSection {
    std::optional<PlumewiseToolConfig> plumewise;

    friend bool operator==(const ToolSection&, const ToolSection&) = default;
};

/// The keys of `[tool.plumewise]` this program knows, in field order.
inline constexpr std::string_view kPlumewiseToolKeys[] = {
    "skills_directory", "manifests", "embedding",     "repositories", "server",
    "install_depth",    "skip_transitive", "eval", "auto_reindex",
};

/// Readers skip unknown keys (`managed` included); throws a TOML read error ("struct
/// ToolSection", "struct PlumewiseToolConfig" for values that are not tables).
ToolSection read_tool_section(const toml::Node& node);
PlumewiseToolConfig read_plumewise_tool_config(const toml::Node& node);

/// The settings as a key table in field order, defaults written explicitly; a new document
/// renders it as it is, a save sorts it. Throws a TOML write error for a path that is not UTF-8.
toml::Table plumewise_tool_config_table(const PlumewiseToolConfig& config);
/// The `tool` table: `plumewise` when present, else empty.
toml::Table tool_section_table(const ToolSection& tool);

}  // namespace plumewise::core::manifest
