#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/framework/doctor/doctor_check.hpp"

namespace plumewise::cli::context {

/// The process's command context, shared by the handlers of the commands that use the core
/// service. It creates the service once, on first use; the first successful request decides its
/// skills directory, whatever later requests pass.
class CliContext {
public:
    /// The service, created from `skills_dir_override` (the global --skills-dir) and `global`
    /// (--global) when there is none yet. A project's interrupted change is put back first, so
    /// that no command plans from a half-changed state. Throws CliError: Config for the configuration, Service
    /// when the service cannot be created or initialised; a failed creation leaves nothing
    /// behind, so the next call tries again.
    std::shared_ptr<core::service::PlumewiseService> service(const std::optional<std::filesystem::path>& skills_dir_override,
                                                    bool global);

    /// The checks the application registers with a doctor (the install checks), which
    /// `cli doctor` runs after its own; set once, before any command runs.
    void set_doctor_checks(std::vector<std::shared_ptr<framework::doctor::DoctorCheck>> checks) {
        doctor_checks_ = std::move(checks);
    }
    const std::vector<std::shared_ptr<framework::doctor::DoctorCheck>>& doctor_checks() const { return doctor_checks_; }

private:
    std::mutex creation_;
    std::shared_ptr<core::service::PlumewiseService> service_;
    std::vector<std::shared_ptr<framework::doctor::DoctorCheck>> doctor_checks_;
};

}  // namespace plumewise::cli::context
