#pragma once

// Starting the service a command works through, on the project it found or on none.

#include <filesystem>
#include <optional>

#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/service/service_config.hpp"

namespace plumewise::core::service {

/// The service of `config`, on the project at `project_root` when there is one, not initialized
/// yet. A change of that project that a killed run left half-done is put back first, so that
/// nothing reads the half-changed state (see WriterLease::recover_if_interrupted).
PlumewiseService start_service(ServiceConfig config, const std::optional<std::filesystem::path>& project_root);

/// The service of `config` on the user's global skills. A global change a killed run left
/// half-done is put back first, as for a project; one that cannot be is refused (ServiceError),
/// so that no command reads or plans from global-skills.lock in that state.
PlumewiseService start_global_service(ServiceConfig config);

/// What start_global_service does first, for a command that reads global-skills.lock at
/// `lock_path` before it starts the service: a global change a killed run left half-done in the
/// lock's folder and `skills_dir` (the folder the global writers lease) is put back; one that
/// cannot be is refused (ServiceError).
void recover_global_state(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir);

}  // namespace plumewise::core::service
