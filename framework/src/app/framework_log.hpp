#pragma once

#include <string_view>

namespace plumewise::framework {

/// The log target of the framework's own events. It must not begin with an application's name,
/// so that an application's default filter for its own targets leaves the framework quiet.
inline constexpr std::string_view kAppLogTarget = "hearthdeck::app";

/// Logs a warning-level event under `target` through the process's default logger.
void log_warning(std::string_view target, std::string_view message);

}  // namespace plumewise::framework
