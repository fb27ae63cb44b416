/*
 * Reads and writes the `bundles` and `overrides` tables of skill-project.toml. Reading turns each
 * table into a map keyed by skill id and refuses keys that are not valid ids. Writing goes through
 * the same entry writers in two ways: a document holding just these tables, or an edit of an
 * existing manifest that replaces them in its text. In both, an empty map means that the table is
 * absent. Parsed declarations are remembered for the latest text, so repeated reads of an
 * unchanged manifest are cheap.
 */
#include "plumewise/core/bundles/bundle_declarations.hpp"

#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/toml/document_edit.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/foundation/containers/last_parse.hpp"

namespace plumewise::core::bundles {
namespace {

BundleDependency read_bundle_dependency(const toml::Node& node) {
    BundleDependency bundle;
    toml::RecordReader record(node, "struct BundleDependency");
    record.required("version", bundle.version);
    record.required("artifact", bundle.artifact);
    record.read();
    return bundle;
}

BundleOverrideDeclaration read_override_declaration(const toml::Node& node) {
    BundleOverrideDeclaration declaration;
    toml::RecordReader record(node, "struct BundleOverrideDeclaration");
    record.required("origin", declaration.origin);
    record.read();
    return declaration;
}

// Both tables are keyed by ids that later become folder names, so each key is checked on read.
template <class Read>
auto map_by_skill_id(Read read) {
    // Returns a reader that works on a whole table; `read` is captured by value because the
    // returned lambda outlives this call.
    return [read](const toml::Node& node) {
        std::map<std::string, std::invoke_result_t<Read, const toml::Node&>> items;
        for (const auto& entry : node.table().entries()) {
            const std::string key(entry.key);
            try {
                model::validate_skill_id(key);
            } catch (const ServiceError& invalid) {
                // Reported at the key's position, not the value's, so the message points at the id
                // that has to be changed.
                throw toml::read_error("'" + key + "' is not a valid skill id: " + invalid.what(), entry.key_position);
            }
            items.emplace(key, read(entry.value));
        }
        return items;
    };
}

toml::Table bundle_entry(const BundleDependency& bundle) {
    toml::Table entry;
    entry.set("version", bundle.version);
    entry.set("artifact", bundle.artifact);
    return entry;
}

toml::Table override_entry(const BundleOverrideDeclaration& declaration) {
    toml::Table entry;
    entry.set("origin", declaration.origin);
    return entry;
}

/// One section per id, in the map's (byte) order.
template <class Entry>
toml::Table table_by_id(const std::map<std::string, Entry>& entries, toml::Table (*write)(const Entry&)) {
    toml::Table table;
    for (const auto& [id, entry] : entries) table.set(id, write(entry));
    return table;
}

/// The messages of one table's edit: its value cannot be written, or the edited text not read.
struct EditMessages {
    const char* serialize;
    const char* edit;
};

// An empty table removes the key from the text instead of leaving an empty section. So dropping
// the last bundle deletes `[bundles]`, while a non-empty map replaces the whole table, including
// entries no longer in the map.
std::string with_table(const std::string& text, const char* key, const toml::Table& table,
                       const EditMessages& messages) {
    // The edit message goes first and the serialise message second, the reverse of their order in
    // EditMessages.
    return toml::toml_errors_as(ServiceError::Kind::Config, messages.edit, messages.serialize, [&] {
        return table.empty() ? toml::remove_top_level_key(text, key) : toml::replace_top_level_key(text, key, table);
    });
}

}  // namespace

BundleDeclarations deserialize_bundle_declarations(std::string_view text) {
    // A command reads the declarations several times (an install three): the text is parsed once.
    static foundation::containers::LastParse<BundleDeclarations> last;
    return last.get(text, [](std::string_view manifest_text) {
        // Its own reader reads a saved manifest whole, and refuses any bundle or override in it.
        if (manifest::in_saved_layout(manifest_text)) return BundleDeclarations{};
        const ::toml::table document = toml::parse_toml(manifest_text);
        BundleDeclarations declarations;
        toml::RecordReader record(toml::Node(document), "struct BundleDeclarations");
        record.optional("bundles", declarations.bundles, map_by_skill_id(read_bundle_dependency));
        record.optional("overrides", declarations.overrides, map_by_skill_id(read_override_declaration));
        record.read();
        return declarations;
    });
}

std::string serialize_bundle_declarations(const BundleDeclarations& declarations) {
    toml::Table document;
    // With both maps empty no key is set, and an empty document is rendered.
    if (!declarations.bundles.empty()) document.set("bundles", table_by_id(declarations.bundles, bundle_entry));
    if (!declarations.overrides.empty()) document.set("overrides", table_by_id(declarations.overrides, override_entry));
    return toml::render_document(document);
}

// Both maps are the complete new content, not additions: an id on disk that is missing from them
// is dropped.
void edit_bundle_declarations(const std::filesystem::path& manifest_path,
                              const std::map<std::string, BundleDependency>& bundles,
                              const std::map<std::string, BundleOverrideDeclaration>& overrides) {
    std::string text = model::read_text_file(manifest_path);
    // The parsed result is dropped. This pass gives a manifest that was already malformed its own
    // message, so the messages below are left for failures of the edits themselves.
    toml::read_error_as(ServiceError::Kind::Config, "Failed to edit skill-project.toml bundle declarations: ",
                        [&] { toml::parse_toml(text); });
    text = with_table(text, "bundles", table_by_id(bundles, bundle_entry),
                      {"Failed to serialize bundle declarations: ", "Failed to edit bundle declarations: "});
    // Works on the text the first edit returned, so both tables reach the disk in the single write
    // below and a failure in either edit leaves the file unchanged.
    text = with_table(text, "overrides", table_by_id(overrides, override_entry),
                      {"Failed to serialize overrides: ", "Failed to edit overrides: "});
    model::write_file_atomic_or_io(manifest_path, text);
}

}  // namespace plumewise::core::bundles
