#include "app/framework_log.hpp"

#include <spdlog/spdlog.h>

namespace plumewise::framework {

void log_warning(std::string_view target, std::string_view message) {
    // A logger named after the target, over the default logger's current sinks: the target is
    // what the process's filter matches on.
    const auto logger = spdlog::default_logger()->clone(std::string(target));
    logger->warn("{}", message);
}

}  // namespace plumewise::framework
