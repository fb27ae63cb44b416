/*
 * Converts project manifests between TOML and typed structures, with a reader and a writer for
 * each section. Reading goes from text to a document, then through one record reader per table;
 * writing builds a table that is rendered in one step. A dependency has two forms, a bare version
 * string or an inline table with an origin and optional groups, and both directions choose between
 * them. The tool section's own reader and writer are only plugged in here, and the metadata keys
 * come from one list used both ways.
 */
#include "plumewise/core/manifest/project_manifest.hpp"

#include "manifest/optional_field.hpp"
#include "plumewise/core/model/origin_toml.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::manifest {

namespace {

// These two give both forms the same return type, so each can serve as a reader for a
// DependencySpec.
DependencySpec read_version_dependency(const toml::Node& node) { return {node.string()}; }
DependencySpec read_inline_shape(const toml::Node& node) { return {read_inline_dependency(node)}; }

// The metadata keys in field order, shared by the reader and the writer.
const std::pair<std::string_view, std::optional<std::string> MetadataSection::*> kMetadataFields[] = {
    {"id", &MetadataSection::id},
    {"version", &MetadataSection::version},
    {"description", &MetadataSection::description},
    {"author", &MetadataSection::author},
    {"download_url", &MetadataSection::download_url},
    {"name", &MetadataSection::name},
};

toml::Table metadata_table(const MetadataSection& metadata) {
    toml::Table table;
    // Each entry pairs a key with a pointer to a member, so a new metadata field needs one more
    // row in the list and no change to this loop or its twin in the reader. Fields without a value
    // are skipped.
    for (const auto& [key, field] : kMetadataFields) table.set_if(std::string(key), metadata.*field);
    return table;
}

toml::Table dependencies_table(const DependenciesSection& dependencies) {
    toml::Table table;
    for (const auto& [id, spec] : dependencies.entries) write_dependency_spec(table, id, spec);
    return table;
}

}  // namespace

ProjectManifest read_project_manifest(const ::toml::table& document) {
    ProjectManifest manifest;
    // Fields are registered with their targets first and read() comes last, so the manifest must
    // not be used before that call.
    toml::RecordReader record(toml::Node(document), "struct ProjectManifest");
    record.optional("schema_version", manifest.schema_version);
    record.optional("metadata", manifest.metadata, read_metadata_section);
    record.optional("dependencies", manifest.dependencies, read_dependencies_section);
    record.optional("tool", manifest.tool, read_tool_section);
    record.read();
    return manifest;
}

ProjectManifest deserialize_project_manifest(std::string_view text) {
    return read_project_manifest(toml::parse_toml(text));
}

MetadataSection read_metadata_section(const toml::Node& node) {
    MetadataSection metadata;
    toml::RecordReader record(node, "struct MetadataSection");
    for (const auto& [key, field] : kMetadataFields) record.optional(key, metadata.*field);
    record.read();
    return metadata;
}

DependenciesSection read_dependencies_section(const toml::Node& node) {
    DependenciesSection section;
    // The keys are dependency ids chosen by the user, so the table is walked entry by entry
    // instead of through a fixed list of fields.
    for (const auto& entry : node.table("struct DependenciesSection").entries())
        section.entries.emplace(std::string(entry.key), read_dependency_spec(entry.value));
    return section;
}

namespace {

// The untagged reading below answers every failure of the inline shape with one generic
// message; a ZIP URL with credentials is refused in words of its own, at the URL.
void refuse_zip_url_credentials(const toml::Node& node) {
    // Each early return leaves an entry of another shape to the normal reader, which reports what
    // is wrong with it. Only a zip-url origin whose type and URL are both strings is examined.
    if (node.kind() != toml::ValueKind::Table) return;
    const std::optional<toml::Node> origin = node.table().find("origin");
    if (!origin || origin->kind() != toml::ValueKind::Table) return;
    const std::optional<toml::Node> type = origin->table().find("type");
    const std::optional<toml::Node> url = origin->table().find("url");
    if (!type || !url || type->kind() != toml::ValueKind::String || url->kind() != toml::ValueKind::String) return;
    if (type->string() != "zip-url") return;
    if (const std::optional<std::string> refusal = model::zip_url_refusal(url->string())) url->fail(*refusal);
}

}  // namespace

DependencySpec read_dependency_spec(const toml::Node& node) {
    // Only a string reads as a version, so any other value goes straight to the inline shape:
    // a manifest of many inline entries would otherwise throw and catch once for each.
    if (node.kind() == toml::ValueKind::String) return read_version_dependency(node);
    // This has to run before the untagged reading, whose generic message would otherwise hide the
    // specific refusal.
    refuse_zip_url_credentials(node);
    return toml::read_untagged<DependencySpec>(node, "DependencySpec", {read_inline_shape});
}

DependencySpec::Inline read_inline_dependency(const toml::Node& node) {
    std::optional<model::Origin> origin;
    std::optional<std::vector<std::string>> groups;
    toml::RecordReader record(node, "struct InlineDependency");
    record.required("origin", origin, model::read_origin);
    record.optional("groups", groups);
    record.read();
    // Dereferencing origin relies on read() having thrown for an entry without one, since the
    // field was registered as required.
    return {std::move(*origin), std::move(groups)};
}

void write_dependency_spec(toml::Table& dependencies, const std::string& id, const DependencySpec& spec) {
    // A version is written as id = "1.2.0", the same short form that read_dependency_spec
    // recognises by its string kind.
    if (const auto* version = std::get_if<std::string>(&spec.value)) {
        dependencies.set(id, *version);
        return;
    }
    const auto& inline_spec = std::get<DependencySpec::Inline>(spec.value);
    // The child table is created in place and filled through the reference, so nothing has to be
    // attached afterwards.
    toml::Table& entry = dependencies.child_table(id);
    entry.set("origin", model::origin_table(inline_spec.origin));
    // The test is for presence, not content: an empty list of groups is still set, which keeps it
    // distinct from no list.
    if (inline_spec.groups) entry.set("groups", toml::Array(*inline_spec.groups));
}

toml::Table project_manifest_table(const ProjectManifest& manifest) {
    toml::Table table;
    table.set_if("schema_version", manifest.schema_version);
    // Sections that are absent from the manifest are left out, so a file without them does not
    // gain empty tables when it is written back.
    set_written_if(table, "metadata", manifest.metadata, metadata_table);
    set_written_if(table, "dependencies", manifest.dependencies, dependencies_table);
    set_written_if(table, "tool", manifest.tool, tool_section_table);
    return table;
}

std::string serialize_manifest_document(const ProjectManifest& manifest) {
    return toml::render_document(project_manifest_table(manifest));
}

}  // namespace plumewise::core::manifest
