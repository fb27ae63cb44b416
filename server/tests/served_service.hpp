#pragma once

// A served project for the handler tests: a real core service over `{root}/project`, its skills
// in `skills/`, its content cache beside it, and the refusal a handler call ends with.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::server {

/// The writable state of a server over `project`, with `repositories` attached to its service.
inline startup::ServerState served_project_state(const std::filesystem::path& project, const std::filesystem::path& cache,
                                        std::vector<core::repository::RepositoryDefinition> repositories = {}) {
    std::filesystem::create_directories(project / "skills");
    core::service::ServiceConfig config;
    config.storage_path = project / "skills";
    config.watch_paths = {project / "skills"};
    config.hot_reload_enabled = false;
    config.cache_dir = cache;
    auto service =
        std::make_shared<core::service::PlumewiseService>(core::service::PlumewiseService::create(config).with_project_root(project));
    if (!repositories.empty()) {
        service->attach_repository_manager(std::make_shared<core::repository::RepositoryManager>(std::move(repositories)));
    }
    service->initialize();
    return startup::build_server_state(std::move(service), true);
}

/// The status and message of the HttpApiError that `call` throws; {0, "no refusal"} when none.
template <typename Call>
std::pair<int, std::string> refusal_of(Call call) {
    try {
        call();
    } catch (const envelope::HttpApiError& error) {
        return {error.status(), error.message()};
    }
    return {0, "no refusal"};
}

}  // namespace plumewise::server
