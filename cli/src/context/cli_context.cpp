#include "plumewise/cli/context/cli_context.hpp"

#include <sstream>

#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/service/service_start.hpp"

namespace plumewise::cli::context {

namespace {

// The folder of the nearest skill-project.toml; any failure on the way means none.
std::optional<std::filesystem::path> project_folder_around_cwd() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    const std::optional<core::manifest::ProjectLocation> project = core::manifest::find_project(directory);
    if (!project || !project->manifest.path.has_parent_path()) return std::nullopt;
    return project->root;
}

// Its warnings about the skills found are remarks of the running command, so that a tool call's
// result holds them.
void initialize_with_remarks(core::service::PlumewiseService& service) {
    std::ostringstream warnings;
    try {
        service.initialize(warnings);
    } catch (...) {
        output::print_remark_lines(warnings.str());
        throw;
    }
    output::print_remark_lines(warnings.str());
}

core::service::PlumewiseService create_service(core::service::ServiceConfig config,
                                               const std::optional<std::filesystem::path>& project, bool global) {
    core::service::PlumewiseService service = global ? core::service::start_global_service(std::move(config))
                                                     : core::service::start_service(std::move(config), project);
    initialize_with_remarks(service);
    return service;
}

}  // namespace

std::shared_ptr<core::service::PlumewiseService> CliContext::service(
    const std::optional<std::filesystem::path>& skills_dir_override, bool global) {
    const std::lock_guard lock(creation_);
    if (service_) return service_;
    const std::optional<std::filesystem::path> project =
        global ? std::nullopt : project_folder_around_cwd();
    // The record is read while the project's settings are.
    if (project) core::service::read_installed_signatures_ahead(*project);
    core::service::ServiceConfig config = config::build_service_config(global, skills_dir_override);
    // With --skills-dir the global scope names another folder: the global lease's is not in play.
    core::service::PlumewiseService service =
        create_service(std::move(config), project, global && !skills_dir_override);
    config::configure_embedding_provider(service);
    service_ = std::make_shared<core::service::PlumewiseService>(std::move(service));
    return service_;
}

}  // namespace plumewise::cli::context
