#pragma once

// `skill-project.toml` as a record: its metadata, dependencies and tool settings. Readers skip
// keys they do not know at every level; what a loaded file may hold is the loader's to decide.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "plumewise/core/manifest/tool_config.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

struct MetadataSection {
    std::optional<std::string> id;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> download_url;
    std::optional<std::string> name;

    friend bool operator==(const MetadataSection&, const MetadataSection&) = default;
};

/// A dependency on a skill: a version requirement text, or where it comes from and its groups.
struct DependencySpec {
    struct Inline {
        model::Origin origin;
        std::optional<std::vector<std::string>> groups;
        friend bool operator==(const Inline&, const Inline&) = default;
    };
    std::variant<std::string, Inline> value;

    friend bool operator==(const DependencySpec&, const DependencySpec&) = default;
};

/// Keyed by skill identifier. Held sorted so that equal manifests always render to equal text.
struct DependenciesSection {
    std::map<std::string, DependencySpec> entries;

    friend bool operator==(const DependenciesSection&, const DependenciesSection&) = default;
};

struct ProjectManifest {
    std::optional<std::string> schema_version;
    std::optional<MetadataSection> metadata;
    std::optional<DependenciesSection> dependencies;
    std::optional<ToolSection> tool;

    /// Merges this manifest into the file at `path` (see manifest_save.hpp). Throws a manifest error
    /// (manifest_error.hpp).
    void save(const std::filesystem::path& path) const;

    friend bool operator==(const ProjectManifest&, const ProjectManifest&) = default;
};

// Readers throw a TOML read error with the reader's texts ("a string" for `schema_version`,
// "struct MetadataSection", "data did not match any variant of untagged enum DependencySpec").

/// The typed read of a parsed document; no policy applied.
ProjectManifest read_project_manifest(const ::toml::table& document);
/// Parses `text` and reads it; a syntax error is a TOML read error too.
ProjectManifest deserialize_project_manifest(std::string_view text);
MetadataSection read_metadata_section(const toml::Node& node);
DependenciesSection read_dependencies_section(const toml::Node& node);
DependencySpec read_dependency_spec(const toml::Node& node);
DependencySpec::Inline read_inline_dependency(const toml::Node& node);

/// The manifest as a key table in field order (`schema_version`, `metadata`, `dependencies`,
/// `tool`), absent sections left out and defaults written. Throws a TOML write error.
toml::Table project_manifest_table(const ProjectManifest& manifest);
/// Writes one `[dependencies]` entry: a version as a string, an inline one as a nested table with
/// `origin` and then `groups` when set.
void write_dependency_spec(toml::Table& dependencies, const std::string& id, const DependencySpec& spec);
/// The text of a new document. Throws a TOML write error, and then produces nothing.
std::string serialize_manifest_document(const ProjectManifest& manifest);

}  // namespace plumewise::core::manifest
