#pragma once

// The process's diagnostic log: events with a level and a target (the emitting module's path,
// such as "plumewise_core::service"), filtered by target prefix and level, written as one line
// each to standard error. Events before init_logging are dropped.

#include <fmt/core.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plumewise/core/logging/log_filter.hpp"

namespace plumewise::core::logging {

/// The environment variable that holds the filter directives.
inline constexpr std::string_view kLogFilterEnvVar = "PLUMEWISE_LOG";

/// What the set-up decided from the verbose flag and the environment.
struct LoggingSettings {
    LogFilter filter;
    bool colour = false;
};

/// The filter is `filter_var` when it is set, valid UTF-8 and every directive parses; else
/// "plumewise=debug" with `verbose` and "plumewise=warn" without. Colour needs standard error to be
/// a terminal and no non-empty, valid `no_color_var` (NO_COLOR).
LoggingSettings decide_logging_settings(bool verbose, std::optional<std::string_view> filter_var,
                                        std::optional<std::string_view> no_color_var, bool stderr_is_terminal);

/// Sets up the log from the environment once per process: concurrent first calls wait for the
/// one that does it; later calls change nothing, whatever their flag. Events logged through
/// spdlog's default logger pass the same filter from then on, their logger's name as target.
void init_logging(bool verbose);
inline void init_default_logging() { init_logging(false); }

/// Whether an event of this level and target would be written.
bool enabled(Level level, std::string_view target);
/// Writes one event when the filter lets it through.
void emit(Level level, std::string_view target, std::string_view message);

/// Events with a plain message, or with a format and its arguments (formatted only when the event
/// is written).
inline void log(Level level, std::string_view target, std::string_view message) { emit(level, target, message); }
template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level, target)) emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

/// `logging::warn(target, message)` and `logging::warn(target, format, args...)`, one object per
/// level.
template <Level L>
struct LevelLog {
    void operator()(std::string_view target, std::string_view message) const { log(L, target, message); }
    template <typename... Args>
    void operator()(std::string_view target, fmt::format_string<Args...> format, Args&&... args) const {
        log(L, target, format, std::forward<Args>(args)...);
    }
};
inline constexpr LevelLog<Level::Error> error{};
inline constexpr LevelLog<Level::Warn> warn{};
inline constexpr LevelLog<Level::Info> info{};
inline constexpr LevelLog<Level::Debug> debug{};
inline constexpr LevelLog<Level::Trace> trace{};

/// The target of one-time notices.
inline constexpr std::string_view kWarnOnceTarget = "plumewise_core::utils";

/// A warning emitted at most once per key in the process (a later call with the same key does
/// nothing, whatever its message). The key is recorded even when warnings are filtered out.
void warn_once(std::string_view key, std::string_view message);
/// warn_once for a message already formatted by the caller.
void warn_once_owned(std::string_view key, std::string message);

}  // namespace plumewise::core::logging
