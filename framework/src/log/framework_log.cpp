#include "plumewise/framework/log/framework_log.hpp"

#include <spdlog/spdlog.h>

namespace plumewise::framework::log {

namespace {

spdlog::level::level_enum spdlog_level(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warn: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

}  // namespace

void log_event(LogLevel level, std::string_view target, std::string_view message) {
    // A logger named after the target, over the default logger's current sinks: the target is
    // what the process's filter matches on.
    const auto logger = spdlog::default_logger()->clone(std::string(target));
    logger->log(spdlog_level(level), "{}", message);
}

bool log_enabled(LogLevel level) { return spdlog::default_logger()->should_log(spdlog_level(level)); }

}  // namespace plumewise::framework::log
