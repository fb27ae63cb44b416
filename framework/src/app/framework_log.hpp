#pragma once

#include <string_view>

namespace plumewise::framework {

/// The log target of the framework's own events. It must not begin with an application's name,
/// so that an application's default filter for its own targets leaves the framework quiet.
inline constexpr std::string_view kAppLogTarget = "hearthdeck::app";

/// Log events under `target` through the process's default logger, at the level in the name.
void log_warning(std::string_view target, std::string_view message);
void log_info(std::string_view target, std::string_view message);
void log_debug(std::string_view target, std::string_view message);

}  // namespace plumewise::framework
