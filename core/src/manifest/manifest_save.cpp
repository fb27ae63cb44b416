/*
 * Saves a manifest by merging its model into the key tree of the file already on disk, so that
 * top-level keys the model does not know survive. The model becomes a table first, then the
 * current file is read and parsed, known keys are replaced or dropped, and the result is rendered
 * and written. A failure before the write leaves the file as it was.
 */
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "plumewise/core/model/file_errors.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::manifest {

namespace {

constexpr std::string_view kMetadataKeys[] = {"id", "version", "description", "author", "download_url", "name"};

[[noreturn]] void fail_io(std::error_code error) { throw model::file_io_error(error); }

std::string read_text(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) fail_io(std::make_error_code(std::errc::is_a_directory));
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const std::filesystem::filesystem_error& failure) {
        fail_io(failure.code());
    }
    if (!foundation::text::is_valid_utf8(text)) throw model::file_io_error("stream did not contain valid UTF-8");
    return text;
}

/// What the file holds now as a key tree; empty when there is no file.
toml::Table current_document(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present and goes on to be
    // read instead of passing for a missing file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
    std::string text = read_text(path);
    return model::as_file_errors([&] { return toml::to_model(toml::parse_toml(text)); });
}

// The model is authoritative for the keys it knows: one it holds as absent is removed from the
// file instead of surviving the merge (the next load would read the old value back).
void drop_known_keys(toml::Value* section, std::span<const std::string_view> keys) {
    auto* table = section ? section->get_if<toml::Table>() : nullptr;
    if (!table) return;
    for (std::string_view key : keys) table->erase(key);
}

// Null when `tool` is missing or is not a table; drop_known_keys accepts that null.
toml::Value* plumewise_table_of(toml::Table& document) {
    toml::Value* tool = document.find("tool");
    auto* tool_table = tool ? tool->get_if<toml::Table>() : nullptr;
    return tool_table ? tool_table->find("plumewise") : nullptr;
}

void merge_model(toml::Table& document, toml::Table model) {
    // The model must hold a version here, as the result of find is dereferenced unchecked; save
    // sets one on its copy beforehand.
    document.set("schema_version", *model.find("schema_version"));
    model.erase("schema_version");

    if (const toml::Value* dependencies = model.find("dependencies")) {
        // Replaced whole, not merged: if the file lists a and b and the model only a, a merge
        // would bring b back.
        document.set("dependencies", *dependencies);
        model.erase("dependencies");
    } else {
        document.erase("dependencies");
    }

    // With no author in the model's metadata, the file's author goes while a key outside the list
    // stays. A model without metadata drops nothing from the file's section.
    if (model.contains("metadata")) drop_known_keys(document.find("metadata"), kMetadataKeys);
    if (plumewise_table_of(model)) drop_known_keys(plumewise_table_of(document), kPlumewiseToolKeys);
    // Only `metadata` and `tool` remain; every other top-level key of the file stays.
    toml::merge_tables(document, model);
}

}  // namespace

void ProjectManifest::save(const std::filesystem::path& path) const {
    ProjectManifest copy = *this;
    // Set on a copy, because the method is const and the caller's manifest keeps its own version.
    copy.schema_version = "2";

    toml::Table model = model::as_file_errors([&] { return project_manifest_table(copy); });

    toml::Table document = current_document(path);
    merge_model(document, std::move(model));

    // Keys come out sorted, so the order they had in the file is not kept.
    const std::string text =
        model::as_file_errors([&] { return toml::render_document(document, toml::KeyOrder::Sorted); });

    try {
        model::write_file_atomic_keeping_link(path, text);
    } catch (const std::system_error& error) {
        throw model::file_io_error(error.code());
    }
}

}  // namespace plumewise::core::manifest
