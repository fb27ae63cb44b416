/*
 * Converts the tool section of a TOML document to and from its structs. Reading runs from
 * read_tool_section into read_plumewise_tool_config, passed along as the nested reader, and
 * tool_section_table mirrors that path for writing. The two directions list their keys separately,
 * so a key added to one has to be added to the other or its value is lost on a round trip.
 */
#include "plumewise/core/manifest/tool_config.hpp"

#include "manifest/optional_field.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::manifest {

namespace {

toml::Array repositories_array(const std::vector<RepositoryDefinition>& repositories) {
    toml::Array entries;
    // The array keeps the order of the vector, so repositories are written in the order they are
    // held.
    for (const RepositoryDefinition& entry : repositories) entries.push_back(repository_definition_table(entry));
    return entries;
}

toml::Table manifests_table(const std::map<std::string, std::filesystem::path>& manifests) {
    toml::Table table;
    // std::map iterates by ascending name, so the order of these calls does not depend on how the
    // map was filled.
    for (const auto& [name, path] : manifests) table.set(name, toml::path_value(path));
    return table;
}

}  // namespace

ToolSection read_tool_section(const toml::Node& node) {
    ToolSection tool;
    toml::RecordReader record(node, "struct ToolSection");
    record.optional("plumewise", tool.plumewise, read_plumewise_tool_config);
    // Comes after the last field is registered and before the struct is returned; the other reader
    // keeps the same order.
    record.read();
    return tool;
}

PlumewiseToolConfig read_plumewise_tool_config(const toml::Node& node) {
    PlumewiseToolConfig config;
    toml::RecordReader record(node, "struct PlumewiseToolConfig");
    record.optional("skills_directory", config.skills_directory);
    record.optional("manifests", config.manifests);
    record.optional("embedding", config.embedding, read_embedding_config);
    // list_of lifts the reader of a single repository to one for a whole array, the counterpart of
    // repositories_array.
    record.optional("repositories", config.repositories, toml::list_of(read_repository_definition));
    record.optional("server", config.server, read_server_config);
    record.optional("install_depth", config.install_depth);
    record.optional("skip_transitive", config.skip_transitive);
    record.optional("eval", config.eval, read_eval_config);
    record.optional("auto_reindex", config.auto_reindex);
    record.read();
    return config;
}

toml::Table plumewise_tool_config_table(const PlumewiseToolConfig& config) {
    toml::Table table;
    set_written_if(table, "skills_directory", config.skills_directory, toml::path_value);
    set_written_if(table, "manifests", config.manifests, manifests_table);
    set_written_if(table, "embedding", config.embedding, embedding_config_table);
    set_written_if(table, "repositories", config.repositories, repositories_array);
    set_written_if(table, "server", config.server, server_config_table);
    // Set without set_written_if, like skip_transitive and auto_reindex, so even a
    // default-constructed config yields these three keys.
    table.set("install_depth", config.install_depth);
    table.set("skip_transitive", config.skip_transitive);
    set_written_if(table, "eval", config.eval, eval_config_table);
    table.set("auto_reindex", config.auto_reindex);
    return table;
}

toml::Table tool_section_table(const ToolSection& tool) {
    toml::Table table;
    set_written_if(table, "plumewise", tool.plumewise, plumewise_tool_config_table);
    return table;
}

}  // namespace plumewise::core::manifest
