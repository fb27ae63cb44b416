/*
 * Reads dependencies written with a `source` key and flat keys, and turns them into the current
 * form with an origin. Reading and converting are separate steps: the document is first read into
 * legacy records, then each entry is converted by its source. A document that does not fit the
 * legacy shape gives no result, while one that fits but holds an entry that cannot be converted
 * raises a parse error. Nothing is written back to disk here.
 */
#include "manifest/legacy_dependencies.hpp"

#include <map>

#include "manifest/parse_failure.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::manifest {

namespace {

const toml::EnumNames<LegacySource> kLegacySources{
    {LegacySource::Git, "git"},
    {LegacySource::Local, "local"},
    {LegacySource::ZipUrl, "zip-url"},
    {LegacySource::Source, "source"},
};

LegacyDependencySpec read_version_text(const toml::Node& node) { return node.string(); }
LegacyDependencySpec read_inline_shape(const toml::Node& node) { return read_legacy_inline_dependency(node); }

[[noreturn]] void fail_missing(const std::string& id, std::string_view field) {
    fail_parse("legacy dependency '" + id + "' declares source but is missing required field '" + std::string(field) +
               "'; cannot migrate it automatically");
}

// Returns a reference into the optional, so it is valid only while the legacy record lives.
const std::string& required(const std::optional<std::string>& value, const std::string& id, std::string_view field) {
    if (!value) fail_missing(id, field);
    return *value;
}

// No text means no constraint. Text that does not parse is reported with the dependency's id,
// since the parser's own message cannot know which entry it came from.
std::optional<foundation::semver::VersionReq> version_constraint(const std::string& id, const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return model::parse_version_requirement(*text);
    } catch (const ServiceError& error) {
        fail_parse("legacy dependency '" + id + "' has an unparseable version constraint '" + *text + "': " + error.detail());
    }
}

model::Origin legacy_origin(const std::string& id, const LegacyInlineDependency& legacy) {
    switch (legacy.source) {
        case LegacySource::Git: {
            model::GitOrigin git{.url = required(legacy.url, id, "url"), .ref = {}, .subdir = {}};
            // Without a branch, `ref` keeps its default value.
            if (legacy.branch) git.ref = model::GitRef::branch(*legacy.branch);
            return git;
        }
        case LegacySource::Local:
            return model::LocalOrigin{.path = required(legacy.path, id, "path"), .editable = legacy.editable};
        case LegacySource::ZipUrl: {
            // `zip_url` wins when both keys are present, and `url` is accepted in its place. With
            // neither, the error names `zip_url`.
            std::string url = required(legacy.zip_url ? legacy.zip_url : legacy.url, id, "zip_url");
            // A value here is the reason for refusing the URL, so it becomes the parse error; none
            // means the URL can be used.
            if (std::optional<std::string> refusal = model::zip_url_refusal(url)) {
                fail_parse("legacy dependency '" + id + "': " + *refusal);
            }
            return model::ZipUrlOrigin{.url = std::move(url)};
        }
        case LegacySource::Source:
            // `name` is the repository, not the skill. An entry `lint` with name "hub" and no
            // `skill` gives repo "hub" and skill "lint".
            return model::RepositoryOrigin{.repo = required(legacy.name, id, "name"),
                                    .skill = legacy.skill.value_or(id),
                                    .version = version_constraint(id, legacy.version)};
    }
    // Each enumerator returns or throws above; this line only serves a value outside the enum.
    return model::GitOrigin{};
}

std::map<std::string, LegacyDependencySpec> read_legacy_dependencies(const toml::Node& node) {
    std::map<std::string, LegacyDependencySpec> entries;
    for (const auto& entry : node.table().entries())
        entries.emplace(std::string(entry.key), read_legacy_dependency_spec(entry.value));
    return entries;
}

}  // namespace

LegacyDependencySpec read_legacy_dependency_spec(const toml::Node& node) {
    return toml::read_untagged<LegacyDependencySpec>(node, "LegacyDependencySpec",
                                                     {read_version_text, read_inline_shape});
}

LegacyInlineDependency read_legacy_inline_dependency(const toml::Node& node) {
    LegacyInlineDependency legacy;
    // Held apart from the record because `legacy.source` already defaults to Git and could not
    // show that no source had been read.
    std::optional<LegacySource> source;
    toml::RecordReader record(node, "struct LegacyInlineDependency");
    record.required("source", source, [](const toml::Node& value) { return kLegacySources.read(value); });
    record.optional("groups", legacy.groups);
    record.optional("editable", legacy.editable);
    record.optional("url", legacy.url);
    record.optional("branch", legacy.branch);
    record.optional("path", legacy.path);
    record.optional("name", legacy.name);
    record.optional("skill", legacy.skill);
    record.optional("zip_url", legacy.zip_url);
    record.optional("version", legacy.version);
    record.read();
    legacy.source = *source;
    return legacy;
}

DependencySpec convert_legacy_dependency(const std::string& id, const LegacyDependencySpec& legacy) {
    // A version text has the same meaning in both forms and passes through unchanged; only an
    // inline table needs an origin built, and its groups are carried over.
    if (const auto* version = std::get_if<std::string>(&legacy)) return {*version};
    const auto& inline_legacy = std::get<LegacyInlineDependency>(legacy);
    return {DependencySpec::Inline{.origin = legacy_origin(id, inline_legacy), .groups = inline_legacy.groups}};
}

std::optional<ProjectManifest> read_legacy_manifest(const ::toml::table& document) {
    ProjectManifest manifest;
    std::map<std::string, LegacyDependencySpec> legacy;
    try {
        toml::RecordReader record(toml::Node(document), "struct LegacyProjectManifest");
        record.optional("metadata", manifest.metadata, read_metadata_section);
        record.optional("dependencies", legacy, read_legacy_dependencies);
        record.optional("tool", manifest.tool, read_tool_section);
        record.read();
    } catch (const ServiceError& error) {
        // Only a TOML read error means "not the legacy shape"; other kinds go on to the caller.
        // The conversion below stands outside this `try`, so its errors are never mistaken for a
        // shape mismatch.
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        return std::nullopt;
    }
    manifest.schema_version = "2";
    // An empty `[dependencies]` becomes an empty section, while a document without one keeps
    // `dependencies` unset.
    if (document.contains("dependencies")) {
        DependenciesSection converted;
        for (const auto& [id, spec] : legacy) converted.entries.emplace(id, convert_legacy_dependency(id, spec));
        manifest.dependencies = std::move(converted);
    }
    return manifest;
}

}  // namespace plumewise::core::manifest
