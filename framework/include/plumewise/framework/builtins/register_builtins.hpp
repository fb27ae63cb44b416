#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/mcp/mcp_deployer.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/doctor/doctor_check.hpp"
#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::builtins {

/// What decides which built-ins an application gets.
struct BuiltinSettings {
    std::string app_name;
    std::string app_version;
    command::CommandPath builtin_namespace;
    std::vector<std::shared_ptr<doctor::DoctorCheck>> doctor_checks;  ///< `doctor` only when there are some
    const self_install::SelfInstallSettings* self_install = nullptr;  ///< null: no self-install
    bool completion = true;
    bool mcp_serve = true;
    std::shared_ptr<const mcp::McpDeployer> mcp_deployer;  ///< null: `mcp install` is not available
};

/// Adds `spec`, `doctor`, the `self` commands, `completion` and the `mcp` commands where the
/// application left their places free; a built-in whose place is taken is skipped with a
/// warning event. Returns whether the `self` commands were added. Throws AppError when a
/// built-in cannot be registered, and std::logic_error when an `mcp` command cannot.
bool register_builtins(command::CommandRegistry& registry, const BuiltinSettings& settings);

}  // namespace plumewise::framework::builtins
