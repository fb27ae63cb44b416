/*
 * Gathers what the handlers need to know about the served project into one ServerState. It starts
 * as the global scope with relative default paths and changes to the project scope when the
 * service has a root and a manifest is found from there.
 */
#include "plumewise/server/startup/server_state.hpp"

#include <system_error>

#include "plumewise/core/manifest/manifest_discovery.hpp"

namespace plumewise::server::startup {

// canonical fails on a path that does not exist, for instance a folder not yet created; the path
// is then kept as given.
std::filesystem::path canonical_or_raw(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical;
}

ServerState build_server_state(std::shared_ptr<core::service::PlumewiseService> service, bool writable) {
    ServerState state{.project_file = "skill-project.toml",
                      .project_root = ".",
                      .skills_dir = canonical_or_raw(service->config().storage_path),
                      .started_at = std::chrono::system_clock::now(),
                      .writable = writable,
                      .scope = ServedScope::Global};
    if (const std::optional<std::filesystem::path>& root = service->project_root()) {
        try {
            // Runs before the fields are set, so a Config error from it leaves the global defaults
            // untouched.
            const core::manifest::DiscoveredProject project = core::manifest::discover_project_manifest(*root);
            state.project_file = canonical_or_raw(project.manifest.path);
            state.project_root = canonical_or_raw(project.project_root);
            state.skills_dir = canonical_or_raw(project.skills_directory);
            state.scope = ServedScope::Project;
        } catch (const core::ServiceError& error) {
            if (error.kind() != core::ServiceError::Kind::Config) throw;
            // Served as the global scope.
        }
    }
    // Moved last, because the config and the root are read through the pointer above.
    state.service = std::move(service);
    return state;
}

}  // namespace plumewise::server::startup
