// The project manifest in the layout a save writes: `schema_version`, then `[dependencies]` with
// version strings, each dependency's `[dependencies.ID]` (its groups) and origin section, then
// `[tool.plumewise]` with its plain settings. Any other section, key or form is the TOML reader's.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manifest/manifest_readers.hpp"
#include "plumewise/core/model/canonical_origin.hpp"
#include "plumewise/core/toml/canonical_reader.hpp"

namespace plumewise::core::manifest {

// Named apart from the TOML readers of the same records.
namespace canonical {
namespace {

using toml::CanonicalReader;

// The keys of a header's dotted path; bare keys only, so a quoted one refuses the text.
std::vector<std::string_view> path_keys(CanonicalReader& in, std::string_view path) {
    std::vector<std::string_view> keys;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        const std::string_view key = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (key.empty()) in.refuse();
        keys.push_back(key);
        if (dot == std::string_view::npos) return keys;
        start = dot + 1;
    }
}

void add_dependency(CanonicalReader& in, DependenciesSection& section, std::string id, DependencySpec spec) {
    if (!section.entries.emplace(std::move(id), std::move(spec)).second) in.refuse();
}

// The version strings that stand under `[dependencies]` itself.
void read_version_entries(CanonicalReader& in, DependenciesSection& section) {
    while (std::optional<std::string> id = in.bare_key()) add_dependency(in, section, std::move(*id), {in.string()});
}

// `[dependencies.ID]` with the groups, when there are any, then `[dependencies.ID.origin]`.
DependencySpec::Inline read_inline(CanonicalReader& in, std::string_view id, bool has_groups_section) {
    const std::string entry = "dependencies." + std::string(id);
    std::optional<std::vector<std::string>> groups;
    if (has_groups_section) {
        if (!in.header(entry) || !in.key("groups")) in.refuse();
        groups = in.strings();
    }
    const std::string origin = entry + ".origin";
    if (!in.header(origin)) in.refuse();
    return {model::read_canonical_origin(in, origin), std::move(groups)};
}

PlumewiseToolConfig read_tool_settings(CanonicalReader& in) {
    PlumewiseToolConfig config;
    std::set<std::string, std::less<>> seen;
    while (std::optional<std::string> key = in.bare_key()) {
        if (!seen.insert(*key).second) in.refuse();
        if (*key == "skills_directory") {
            config.skills_directory = std::filesystem::path(in.string());
        } else if (*key == "install_depth") {
            config.install_depth = in.uint32();
        } else if (*key == "skip_transitive") {
            config.skip_transitive = in.boolean();
        } else if (*key == "auto_reindex") {
            config.auto_reindex = in.boolean();
        } else {
            in.refuse();
        }
    }
    return config;
}

ProjectManifest read_manifest(CanonicalReader& in) {
    ProjectManifest manifest;
    manifest.schema_version = in.optional_string_at("schema_version");
    while (const std::optional<std::string_view> path = in.next_header_path()) {
        const std::vector<std::string_view> keys = path_keys(in, *path);
        if (manifest.tool || keys.front() != "dependencies") {
            if (manifest.tool || keys.size() != 2 || keys[0] != "tool" || keys[1] != "plumewise") in.refuse();
            in.header(*path);
            manifest.tool = ToolSection{.plumewise = read_tool_settings(in)};
            continue;
        }
        if (keys.size() == 1) {
            // The section of its own comes once, before those of the entries.
            if (manifest.dependencies) in.refuse();
            in.header(*path);
            read_version_entries(in, manifest.dependencies.emplace());
            continue;
        }
        if (keys.size() > 3 || (keys.size() == 3 && keys[2] != "origin")) in.refuse();
        DependenciesSection& section = manifest.dependencies ? *manifest.dependencies : manifest.dependencies.emplace();
        std::string id(keys[1]);
        DependencySpec::Inline spec = read_inline(in, id, keys.size() == 2);
        add_dependency(in, section, std::move(id), {std::move(spec)});
    }
    return manifest;
}

}  // namespace
}  // namespace canonical

std::optional<ProjectManifest> read_canonical_manifest(std::string_view text) {
    return toml::read_canonical(text, canonical::read_manifest);
}

}  // namespace plumewise::core::manifest
