#include "plumewise/core/manifest/manifest_loading.hpp"

#include <plumewise/version.hpp>

#include <cctype>
#include <system_error>

#include "manifest/legacy_dependencies.hpp"
#include "manifest/manifest_git_origins.hpp"
#include "manifest/manifest_policy.hpp"
#include "manifest/manifest_readers.hpp"
#include "manifest/parse_failure.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/foundation/containers/last_parse.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::manifest {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPreOriginHint =
    "\n\nhint: this manifest looks like the pre-Origin `[dependencies]` format (`source = \"git\"` + flat "
    "fields). Replace each dependency's `source`/flat fields with `origin = { type = "
    "\"git|local|zip-url|repository\", … }`.";

std::optional<::toml::table> parse_raw(std::string_view text) {
    try {
        return toml::parse_toml(text);
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        return std::nullopt;
    }
}

// "line N" of the reader's error, when it names one.
std::optional<std::string> error_location(std::string_view error) {
    const std::size_t at = error.find("line ");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + 5;
    while (end < error.size() && std::isdigit(static_cast<unsigned char>(error[end])) != 0) ++end;
    if (end == at + 5) return std::nullopt;
    return "line " + std::to_string(std::stoull(std::string(error.substr(at + 5, end - at - 5))));
}

[[noreturn]] void fail_strict_read(std::string_view text, const ServiceError& error) {
    const std::string reader_error = error.what();
    const std::string_view hint = text.find("source = \"") != std::string_view::npos ? kPreOriginHint : "";
    const auto location = error_location(reader_error);
    fail_parse("TOML syntax error" + (location ? " at " + *location : std::string()) + ": " + reader_error +
               std::string(hint));
}

/// The strict read over the already parsed tree when there is one (there is none exactly when the
/// text does not parse, and then parsing again reports the syntax error).
ProjectManifest read_strict(std::string_view text, const std::optional<::toml::table>& raw) {
    try {
        return raw ? read_project_manifest(*raw) : deserialize_project_manifest(text);
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        fail_strict_read(text, error);
    }
}

// Any other kind of value, or a file that does not parse, reads as no version at all.
std::optional<std::string> probe_schema_version(const std::optional<::toml::table>& raw) {
    if (!raw) return std::nullopt;
    if (auto version = (*raw)["schema_version"].value<std::string>()) return version;
    return std::nullopt;
}

std::string unknown_schema_message(std::string_view declared) {
    return "skill-project.toml declares schema_version '" + std::string(declared) + "', which this Plumewise (" +
           std::string(kVersion) +
           ") does not understand — it knows '1' and '2'. It was probably written by a newer Plumewise — "
           "upgrade, or remove the schema_version line if you set it by hand.";
}

// A file without a version is either current or pre-Origin; only the current reader's error is
// shown, since a broken pre-Origin file is best mended into the current form.
ProjectManifest read_unversioned(std::string_view text, const std::optional<::toml::table>& raw) {
    try {
        return read_strict(text, raw);
    } catch (const ServiceError&) {
        if (raw) {
            if (auto legacy = read_legacy_manifest(*raw)) return std::move(*legacy);
        }
        throw;
    }
}

bool is_known_schema(const std::optional<std::string>& declared) { return !declared || *declared == "1" || *declared == "2"; }

// Older versions are upgraded in memory; the current one is checked for forms it no longer takes.
void settle_schema(ProjectManifest& manifest, const std::optional<std::string>& declared) {
    if (declared == "2") {
        refuse_github_tree_urls(manifest);
    } else {
        migrate_manifest_git_origins(manifest);
    }
}

ProjectManifest read_declared_schema(std::string_view text, const std::optional<::toml::table>& raw) {
    const std::optional<std::string> declared = probe_schema_version(raw);
    if (!is_known_schema(declared)) fail_parse(unknown_schema_message(*declared));
    ProjectManifest manifest = declared ? read_strict(text, raw) : read_unversioned(text, raw);
    settle_schema(manifest, declared);
    return manifest;
}

// The readers skip keys they do not know, so a key is unknown when it does not survive a read and
// re-serialisation of `[tool.plumewise]` at the same place.
void check_unknown_settings(const ProjectManifest& manifest, const ::toml::table& raw) {
    if (!manifest.tool || !manifest.tool->plumewise) return;
    const ::toml::node* raw_settings = raw.at_path("tool.plumewise").node();
    if (raw_settings == nullptr) return;
    toml::Table known;
    try {
        known = plumewise_tool_config_table(*manifest.tool->plumewise);
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlWrite) throw;
        return;
    }
    const std::vector<std::string> paths =
        toml::unknown_key_paths(toml::to_model(*raw_settings), toml::Value(std::move(known)), "tool.plumewise");
    if (!paths.empty()) fail_parse(unknown_settings_message(model::kProjectManifestFileName, paths));
}

}  // namespace

std::string unknown_settings_message(std::string_view subject, std::span<const std::string> paths) {
    std::string joined;
    for (const std::string& path : paths) joined += (joined.empty() ? "" : ", ") + path;
    return std::string(subject) + " has settings that Plumewise does not recognise: " + joined +
           ". Check the spelling, or remove them if they are meant for a newer Plumewise.";
}

ProjectManifest parse_manifest_document(std::string_view text) { return read_strict(text, parse_raw(text)); }

ProjectManifest read_manifest_through_toml(std::string_view text) {
    const std::optional<::toml::table> raw = parse_raw(text);
    if (raw) check_project_file_policy(*raw);
    ProjectManifest manifest = read_declared_schema(text, raw);
    // A successful read implies the text parsed.
    check_unknown_settings(manifest, *raw);
    return manifest;
}

namespace {

foundation::containers::LastParse<bool>& last_layout_check() {
    static foundation::containers::LastParse<bool> last;
    return last;
}

ProjectManifest parse_manifest_text(std::string_view text) {
    // A saved manifest holds nothing that the policy or the unknown-settings check refuse.
    std::optional<ProjectManifest> canonical = read_canonical_manifest(text);
    // The bundle declarations' reader asks the same of the same text (in_saved_layout).
    last_layout_check().share(text, [&](std::string_view) { return canonical.has_value(); });
    if (!canonical || !is_known_schema(canonical->schema_version)) return read_manifest_through_toml(text);
    settle_schema(*canonical, canonical->schema_version);
    return std::move(*canonical);
}

foundation::containers::LastParse<ProjectManifest>& last_manifest_parse() {
    static foundation::containers::LastParse<ProjectManifest> last;
    return last;
}

std::string read_manifest_file(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw manifest_not_found(path);
    const fs::path canonical = fs::canonical(path, error);
    if (error) throw model::file_io_error(error);
    std::string text;
    try {
        text = model::read_text_file(canonical);
    } catch (const ServiceError& failure) {
        throw model::file_io_error(failure.io_error() ? failure.io_error()->message() : failure.what());
    }
    if (!foundation::text::is_valid_utf8(text)) throw model::file_io_error("stream did not contain valid UTF-8");
    return text;
}

}  // namespace

std::shared_ptr<const ProjectManifest> parse_shared_project_manifest(std::string_view text) {
    return last_manifest_parse().share(text, parse_manifest_text);
}

ProjectManifest parse_project_manifest(std::string_view text) { return *parse_shared_project_manifest(text); }

bool in_saved_layout(std::string_view text) {
    return *last_layout_check().share(text, [](std::string_view manifest_text) { return read_canonical_manifest(manifest_text).has_value(); });
}

std::shared_ptr<const ProjectManifest> load_shared_project_manifest(const fs::path& path) {
    return last_manifest_parse().share_file(path, read_manifest_file, parse_manifest_text);
}

ProjectManifest load_project_manifest(const fs::path& path) { return *load_shared_project_manifest(path); }

}  // namespace plumewise::core::manifest
