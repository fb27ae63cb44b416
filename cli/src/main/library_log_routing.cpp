/*
 * Replaces spdlog's default logger with one whose sink hands each message to the core logging
 * facility, so library messages pass the same filter as the program's own. The sink does no
 * formatting or buffering itself.
 */
#include "plumewise/cli/main/library_log_routing.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "plumewise/core/logging/logging.hpp"

namespace plumewise::cli {

namespace {

core::logging::Level level_of(spdlog::level::level_enum level) {
    using core::logging::Level;
    switch (level) {
        case spdlog::level::trace:
            return Level::Trace;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warn;
        // Takes err and critical, and also off, which shares the last branch because there is no
        // higher level to map to.
        default:
            return Level::Error;
    }
}

// The event keeps its logger's name as its target, which is what the filter matches on.
class FilteredSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& message) override {
        core::logging::emit(level_of(message.level),
                            std::string_view(message.logger_name.data(), message.logger_name.size()),
                            std::string_view(message.payload.data(), message.payload.size()));
    }
    // Nothing is held back here, so there is nothing to flush, and patterns and formatters are
    // ignored because the raw payload is passed on.
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace

void route_library_logs_through_filter() {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<FilteredSink>());
    // A new spdlog logger starts at info and would drop trace and debug messages before the filter
    // could see them.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace plumewise::cli
