#pragma once

#include <string_view>

namespace plumewise::framework::log {

/// The log target of the framework's own events. It must not begin with an application's name,
/// so that an application's default filter for its own targets leaves the framework quiet.
inline constexpr std::string_view kAppLogTarget = "hearthdeck::app";

enum class LogLevel { Debug, Info, Warn, Error };

/// Logs an event under `target` through the process's default logger.
void log_event(LogLevel level, std::string_view target, std::string_view message);

/// Whether an event of `level` would be written at all (its text need not be built otherwise).
bool log_enabled(LogLevel level);

inline void log_warning(std::string_view target, std::string_view message) {
    log_event(LogLevel::Warn, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
    log_event(LogLevel::Info, target, message);
}
inline void log_debug(std::string_view target, std::string_view message) {
    log_event(LogLevel::Debug, target, message);
}

}  // namespace plumewise::framework::log
