/*
 * Maps three groups of settings, for evaluation, the HTTP server and embeddings, between TOML
 * tables and plain structures. Each has a reader that registers its fields and then runs the
 * record, and a writer that builds the table under the same keys. Any key added to one side has to
 * be added to the other, or it is lost when a file is read and written back.
 */
#include "plumewise/core/manifest/settings.hpp"

#include "manifest/optional_field.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::manifest {

EvalConfigToml read_eval_config(const toml::Node& node) {
    EvalConfigToml config;
    toml::RecordReader record(node, "struct EvalConfigToml");
    // Only prompts is required; for the others, a key that is left out keeps the value the
    // structure was created with.
    record.required("prompts", config.prompts);
    record.optional("checks", config.checks);
    record.optional("timeout_seconds", config.timeout_seconds);
    record.optional("trials_per_case", config.trials_per_case);
    record.optional("parallel", config.parallel);
    record.optional("pass_threshold", config.pass_threshold);
    record.optional("fail_on_missing_agent", config.fail_on_missing_agent);
    record.read();
    return config;
}

HttpServerConfigToml read_server_config(const toml::Node& node) {
    HttpServerConfigToml config;
    toml::RecordReader record(node, "struct HttpServerConfigToml");
    record.optional("allowed_origins", config.allowed_origins);
    record.optional("allowed_headers", config.allowed_headers);
    record.read();
    return config;
}

EmbeddingConfigToml read_embedding_config(const toml::Node& node) {
    EmbeddingConfigToml config;
    toml::RecordReader record(node, "struct EmbeddingConfigToml");
    // The URL and the model are required together, so a table that names just one of them is
    // refused.
    record.required("openai_base_url", config.openai_base_url);
    record.required("embedding_model", config.embedding_model);
    record.optional("index_path", config.index_path);
    record.read();
    return config;
}

toml::Table eval_config_table(const EvalConfigToml& config) {
    toml::Table table;
    // Paths go through path_value instead of being set directly, here and for the two optional
    // paths written below.
    table.set("prompts", toml::path_value(config.prompts));
    set_written_if(table, "checks", config.checks, toml::path_value);
    // These settings are optional to read but written unconditionally, so a default becomes
    // explicit in the file after a round trip. Only checks and parallel can stay absent.
    table.set("timeout_seconds", config.timeout_seconds);
    table.set("trials_per_case", config.trials_per_case);
    table.set_if("parallel", config.parallel);
    table.set("pass_threshold", config.pass_threshold);
    table.set("fail_on_missing_agent", config.fail_on_missing_agent);
    return table;
}

toml::Table server_config_table(const HttpServerConfigToml& config) {
    toml::Table table;
    // Both lists are written even when empty, so the output shows that nothing was listed.
    table.set("allowed_origins", toml::Array(config.allowed_origins));
    table.set("allowed_headers", toml::Array(config.allowed_headers));
    return table;
}

toml::Table embedding_config_table(const EmbeddingConfigToml& config) {
    toml::Table table;
    table.set("openai_base_url", config.openai_base_url);
    table.set("embedding_model", config.embedding_model);
    set_written_if(table, "index_path", config.index_path, toml::path_value);
    return table;
}

}  // namespace plumewise::core::manifest
