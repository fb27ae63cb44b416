#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/mcp/mcp_deployer.hpp"
#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/foundation/platform/current_exe.hpp"

namespace plumewise::framework::mcp {

/// The options of `mcp install` after reading.
struct McpInstallOptions {
    std::string agent;
    std::string scope;
    std::string name;
    std::filesystem::path project_root;
    bool global = false;
    std::string host;
    std::string port;
    std::string path;
    std::optional<std::string> url;
    StringMap headers;
    std::vector<std::string> stdio_argv;
    StringMap env;
    bool stdio = false;
    bool overwrite = false;
};

/// Reads the options in the order that decides which bad value is reported first; `app_name`
/// is the default server name. Throws AppError (E011) for a bad --header or --env item.
McpInstallOptions mcp_install_args(const spec::ValidatedArgs& args, const std::string& app_name, const McpDeployer& deployer);

/// The `mcp install` handler over the application's writer of agent files.
std::shared_ptr<command::CommandHandler> mcp_install_handler(std::string app_name, std::shared_ptr<const McpDeployer> deployer,
                                                             const foundation::platform::CurrentExe& current_exe = foundation::platform::system_current_exe());

}  // namespace plumewise::framework::mcp
