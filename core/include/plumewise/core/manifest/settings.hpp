#pragma once

// The eval, server and embedding sub-tables of `[tool.plumewise]`. Readers fill the defaults of
// absent keys; writers write every value, defaults included, in field order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

struct EvalConfigToml {
    std::filesystem::path prompts;
    std::optional<std::filesystem::path> checks;
    std::uint64_t timeout_seconds = 900;
    std::uint32_t trials_per_case = 1;
    std::optional<std::uint32_t> parallel;
    double pass_threshold = 1.0;
    bool fail_on_missing_agent = true;

    friend bool operator==(const EvalConfigToml&, const EvalConfigToml&) = default;
};

struct HttpServerConfigToml {
    std::vector<std::string> allowed_origins;
    std::vector<std::string> allowed_headers = {"Content-Type", "Authorization"};

    friend bool operator==(const HttpServerConfigToml&, const HttpServerConfigToml&) = default;
};

struct EmbeddingConfigToml {
    std::string openai_base_url;
    std::string embedding_model;
    std::optional<std::filesystem::path> index_path;

    friend bool operator==(const EmbeddingConfigToml&, const EmbeddingConfigToml&) = default;
};

// Readers throw a TOML read error; a value that is not a table names the record
// ("struct EvalConfigToml"). Writers throw a TOML write error for a path that is not UTF-8.

EvalConfigToml read_eval_config(const toml::Node& node);
HttpServerConfigToml read_server_config(const toml::Node& node);
EmbeddingConfigToml read_embedding_config(const toml::Node& node);

toml::Table eval_config_table(const EvalConfigToml& config);
toml::Table server_config_table(const HttpServerConfigToml& config);
toml::Table embedding_config_table(const EmbeddingConfigToml& config);

}  // namespace plumewise::core::manifest
