#include "app/framework_log.hpp"

#include <spdlog/spdlog.h>

namespace plumewise::framework {

namespace {

void log_at(spdlog::level::level_enum level, std::string_view target, std::string_view message) {
    // A logger named after the target, over the default logger's current sinks: the target is
    // what the process's filter matches on.
    const auto logger = spdlog::default_logger()->clone(std::string(target));
    logger->log(level, "{}", message);
}

}  // namespace

void log_warning(std::string_view target, std::string_view message) { log_at(spdlog::level::warn, target, message); }
void log_info(std::string_view target, std::string_view message) { log_at(spdlog::level::info, target, message); }
void log_debug(std::string_view target, std::string_view message) { log_at(spdlog::level::debug, target, message); }

}  // namespace plumewise::framework
