#include "plumewise/core/placement/fetched_skill.hpp"

#include "model/io_failure.hpp"
#include "model/temp_folder.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

FetchWorkspace FetchWorkspace::create() {
    std::error_code error;
    fs::path folder = create_temp_folder("plumewise-fetch-", error);
    throw_if_failed(error);
    return FetchWorkspace(storage::TempCheckout(std::move(folder)));
}

FetchWorkspace FetchWorkspace::create_beside(const fs::path& skills_dir) {
    // A missing skills folder is not made here: a fetch that is never placed (a dry run) must
    // leave the project as it was.
    std::error_code error;
    if (skills_dir.empty() || !fs::is_directory(skills_dir, error)) return create();
    // The staging prefix lets the next writer after an interruption remove what was left.
    fs::path folder = create_private_folder(skills_dir, project_state::kInstallStagingPrefix, error);
    throw_if_failed(error);
    return FetchWorkspace(storage::TempCheckout(std::move(folder)));
}

}  // namespace plumewise::core::placement
