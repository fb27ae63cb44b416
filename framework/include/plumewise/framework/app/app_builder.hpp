#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/app/app.hpp"
#include "plumewise/framework/mcp/mcp_deployer.hpp"
#include "plumewise/foundation/config/config_store.hpp"

namespace plumewise::framework::app {

/// Reads the application's configuration from the chosen backend; throws ConfigError.
using ConfigLoader = std::function<std::any(std::shared_ptr<foundation::config::ConfigBackend> backend)>;

/// Collects what an application declares and builds the App, adding the framework's built-in
/// commands. Operations that can fail throw and leave the builder unusable.
class AppBuilder {
public:
    AppBuilder();

    AppBuilder& with_version(std::string name, std::string version);
    /// The build commit shown in the version text when it is 7 to 40 hexadecimal digits.
    AppBuilder& git_sha(std::string commit);
    AppBuilder& about(help::AboutBlock about);
    /// Where the built-ins `spec`, `doctor`, `self` and `completion` are registered.
    AppBuilder& builtin_namespace(command::CommandPath path);
    /// The help categories in the order the top-level help lists them; repeats are dropped.
    AppBuilder& help_category_order(const std::vector<std::string>& names);
    /// Adds the `self` commands and the install doctor checks; `services` (null: the running
    /// binary's own) serve the update notice.
    AppBuilder& self_install(self_install::SelfInstallSettings settings, std::shared_ptr<const self_install::SelfInstallServices> services = nullptr);
    /// An option accepted at every level of the command line.
    AppBuilder& global_option(spec::ArgSpec option);
    /// Throws AppError when the path clashes.
    AppBuilder& command_group(const command::CommandPath& path, spec::GroupSpec group);
    /// Throws AppError for a blank name or description, or another description.
    AppBuilder& env_var(std::string_view name, std::string_view description);
    /// Throws AppError when the path or an alias clashes.
    AppBuilder& command(const command::CommandPath& path, command::CommandEntry entry);
    AppBuilder& doctor_check(std::shared_ptr<doctor::DoctorCheck> check);
    AppBuilder& completion(bool enabled);
    AppBuilder& mcp_serve(bool enabled);
    /// The writer of agent configuration files behind `mcp install`; without one the command is
    /// not available.
    AppBuilder& mcp_deployer(std::shared_ptr<const mcp::McpDeployer> deployer);
    /// Whether usage errors carry "Did you mean" hints.
    AppBuilder& suggestions(bool enabled);
    AppBuilder& config_loader(ConfigLoader loader);
    AppBuilder& config_backend(std::shared_ptr<foundation::config::ConfigBackend> backend);
    AppBuilder& config_path(std::filesystem::path path);
    /// The folders in which the default configuration file is looked for; the process's own by default.
    AppBuilder& platform_dirs(foundation::platform::PlatformDirs dirs);
    AppBuilder& services(command::RunServices services);

    /// Loads the configuration (when a loader is set), checks the self-install settings, adds
    /// the built-ins and builds the grammar. Throws the loader's ConfigError, or AppError for
    /// refused settings and declarations. The builder is spent afterwards.
    App build();

private:
    App app_;
    std::shared_ptr<command::CommandRegistry> registry_;
    std::shared_ptr<const self_install::SelfInstallServices> self_install_services_;
    bool completion_ = true;
    bool mcp_serve_ = true;
    std::shared_ptr<const mcp::McpDeployer> mcp_deployer_;
    ConfigLoader config_loader_;
    std::shared_ptr<foundation::config::ConfigBackend> config_backend_;
    std::optional<std::filesystem::path> config_path_;
    foundation::platform::PlatformDirs platform_dirs_;
};

}  // namespace plumewise::framework::app
