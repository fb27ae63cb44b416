#include "routing/registry_freshness.hpp"

#include <filesystem>
#include <vector>

#include "plumewise/core/model/project_files.hpp"

namespace plumewise::server::routing {

namespace {

// What a writer through the program changes besides the skills folder: the lock and the manifest
// of the served project. A global scope has no project files of its own here.
std::vector<std::filesystem::path> project_state_files(const startup::ServerState& state) {
    if (state.scope != startup::ServedScope::Project) return {};
    return {state.project_root / core::model::kLockFileName, state.project_file};
}

}  // namespace

framework::api::Layer fresh_registry_layer(std::shared_ptr<const startup::ServerState> state) {
    std::vector<std::filesystem::path> files = project_state_files(*state);
    return framework::api::layer_of([state = std::move(state), files = std::move(files)](
                                        framework::api::Request& request, const framework::api::Handler& next) {
        const std::shared_ptr<core::service::HotReloadManager> reload = state->service ? state->service->hot_reload() : nullptr;
        if (reload) reload->reload_if_changed(files, *state->service->skill_manager());
        return next(request);
    });
}

}  // namespace plumewise::server::routing
