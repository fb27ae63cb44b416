#include "plumewise/core/resolution/scratch_resolution.hpp"

#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::resolution {

ResolutionOutcome resolve_in_scratch_service(const std::vector<ResolutionRoot>& roots,
                                             const service::PlumewiseService& served, const LockedFacts& locked_facts,
                                             std::uint32_t depth_limit) {
    // Declared before the scratch service, so that they are removed after it is gone.
    const placement::FetchWorkspace skills_folder = placement::FetchWorkspace::create();
    const placement::FetchWorkspace storage_folder = placement::FetchWorkspace::create();
    service::ServiceConfig config = served.config();
    config.storage_path = skills_folder.path();
    config.watch_paths = {storage_folder.path()};
    config.cache_dir = served.cache_dir();
    // The served project's index file must not be opened by a throwaway service.
    config.embedding.reset();
    config.hot_reload_enabled = false;

    service::PlumewiseService scratch = service::PlumewiseService::create(std::move(config));
    if (served.project_root()) scratch = std::move(scratch).with_project_root(*served.project_root());
    scratch.attach_repository_manager(served.repository_manager());
    scratch.initialize();
    return run_resolution(roots, scratch, locked_facts, depth_limit, false);
}

}  // namespace plumewise::core::resolution
