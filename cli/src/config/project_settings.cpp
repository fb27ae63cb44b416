/*
 * Loads the manifest around the current directory and yields its tool settings with environment
 * overrides applied. The path runs from the current directory to the project lookup, the loaded
 * manifest and then a private copy of its settings. A missing project or missing settings section
 * is an empty result, while a manifest that fails to load throws. The auto-reindex query sits on
 * top and turns such failures into its default.
 */
#include "plumewise/cli/config/project_settings.hpp"

#include <cstdlib>
#include <system_error>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::config {

namespace {

// A variable that is set replaces the setting even when empty; bytes that are not UTF-8 are
// replaced rather than refused.
void override_from_environment(std::string& setting, const char* variable) {
    if (const char* value = std::getenv(variable)) setting = foundation::text::to_utf8_lossy(value);
}

}  // namespace

std::filesystem::path current_directory() {
    std::error_code error;
    std::filesystem::path directory = current_directory(error);
    if (error) throw json_boundary::CliError::config("Failed to get current directory: " + error.message());
    return directory;
}

std::filesystem::path current_directory(std::error_code& error) { return std::filesystem::current_path(error); }

std::optional<LoadedManifest> load_project_manifest_cwd() {
    const std::optional<core::manifest::ProjectLocation> project = core::manifest::find_project(current_directory());
    if (!project) return std::nullopt;
    const std::filesystem::path& path = project->manifest.path;
    // The context text names the manifest's path, so that a load failure can be traced to the file
    // that was picked by the upward search.
    return core::with_context("Failed to load skill-project.toml from " + path.string() + ": ",
                              [&] { return LoadedManifest{core::manifest::load_shared_project_manifest(path), path}; });
}

std::optional<core::manifest::PlumewiseToolConfig> load_project_tool_config() {
    std::optional<LoadedManifest> loaded = load_project_manifest_cwd();
    if (!loaded || !loaded->manifest->tool || !loaded->manifest->tool->plumewise) return std::nullopt;
    // This is a copy because the manifest is held through a shared pointer; the overrides below
    // must not change what other holders see.
    core::manifest::PlumewiseToolConfig settings = *loaded->manifest->tool->plumewise;
    // The environment only adjusts an embedding section that the manifest has; setting the
    // variables alone does not create one.
    if (settings.embedding) {
        override_from_environment(settings.embedding->openai_base_url, "OPENAI_BASE_URL");
        override_from_environment(settings.embedding->embedding_model, "PLUMEWISE_EMBEDDING_MODEL");
        // A path in a project file means the same file whichever folder the command runs from.
        std::optional<std::filesystem::path>& index_path = settings.embedding->index_path;
        // With the manifest at /w/skill-project.toml, "data/index" becomes /w/data/index.
        if (index_path && index_path->is_relative()) index_path = loaded->path.parent_path() / *index_path;
    }
    return settings;
}

// Reindexing is on unless settings that load properly turn it off. Configuration and service
// errors are swallowed here, so a broken manifest does not stop the caller at this question; other
// exceptions still pass through.
bool auto_reindex_enabled() {
    try {
        const std::optional<core::manifest::PlumewiseToolConfig> settings = load_project_tool_config();
        return !settings || settings->auto_reindex;
    } catch (const json_boundary::CliError&) {
        return true;
    } catch (const core::ServiceError&) {
        return true;
    }
}

}  // namespace plumewise::cli::config
