/*
 * Sets up logging to standard error once and filters what goes there. init_logging settles the
 * filter and colours from the environment, publishes them through an atomic pointer and then
 * redirects spdlog's default logger. Both the program's own events and those from libraries end up
 * in `emit`, which asks `enabled` and hands accepted events to the one stderr sink, where
 * LineFormatter renders them. Events emitted before init_logging are dropped, because the pointer
 * is still null.
 */
#include "plumewise/core/logging/logging.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "plumewise/core/logging/log_line.hpp"
#include "plumewise/foundation/platform/once.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::logging {

namespace {

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return Level::Trace;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warn;
        // Takes in spdlog's err and critical, as Level has nothing above Error.
        default:
            return Level::Error;
    }
}

// Renders our line format; spdlog's sink serialises whole lines across threads.
class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(bool colour) : colour_(colour) {}

    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& out) override {
        // The clock's own resolution differs between platforms, so the time is converted to
        // nanoseconds explicitly.
        std::string line = format_log_line(std::chrono::time_point_cast<std::chrono::nanoseconds>(message.time),
                                           from_spdlog(message.level),
                                           std::string_view(message.logger_name.data(), message.logger_name.size()),
                                           std::string_view(message.payload.data(), message.payload.size()), colour_);
        out.append(line.data(), line.data() + line.size());
    }
    // spdlog copies formatters through this method, so the colour choice has to be carried over.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(colour_); }

    static spdlog::level::level_enum to_spdlog(Level level) {
        // Ordered by Level, which starts at 1 with Error. It is the inverse of from_spdlog for
        // these five levels; since `emit` converts one way and `format` converts back, a mismatch
        // would print the wrong label.
        static constexpr spdlog::level::level_enum levels[] = {
            spdlog::level::err, spdlog::level::warn, spdlog::level::info, spdlog::level::debug, spdlog::level::trace};
        return levels[static_cast<int>(level) - 1];
    }

private:
    bool colour_;
};

// `max_level` is worked out from the filter in advance, so that `enabled` can turn down most
// detailed events with one comparison before scanning the directives.
struct InstalledLog {
    LogFilter filter;
    LevelFilter max_level;
    std::shared_ptr<spdlog::sinks::sink> sink;
};

// Set once by the set-up and never freed, so that threads still logging while the process exits
// never meet a destroyed sink.
std::atomic<const InstalledLog*> installed_log{nullptr};

// What libraries log through spdlog's default logger (the command framework among them) passes
// the same filter, with the logger's name as its target, instead of going to standard output.
class FilteredSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& message) override {
        // `emit` writes to the installed sink directly and not through the default logger, so a
        // message cannot come back here in a loop.
        emit(from_spdlog(message.level), std::string_view(message.logger_name.data(), message.logger_name.size()),
             std::string_view(message.payload.data(), message.payload.size()));
    }
    void flush() override {}
    // Patterns and formatters set through spdlog are ignored, because LineFormatter alone decides
    // the layout.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

void route_default_logger_through_filter() {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<FilteredSink>());
    // A new spdlog logger starts at info. Opening it to trace leaves the decision to the filter;
    // otherwise debug events would be lost before reaching it.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

std::optional<std::string_view> environment_value(std::string_view name) {
    // `getenv` needs a terminated string, which a view does not promise, hence the copy. The
    // returned view points into the environment and holds only as long as the variable is not
    // changed.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// The acquire pairs with the release in init_logging: a thread that sees the pointer also sees the
// finished InstalledLog behind it.
const InstalledLog* current_log() { return installed_log.load(std::memory_order_acquire); }

}  // namespace

// Takes its inputs as arguments and reads no environment itself. A filter that is unset, not UTF-8
// or unparsable falls back to the "plumewise" target at Debug or Warn. A filter that is set but
// empty does parse, and gives errors only, so `verbose` has no effect then.
LoggingSettings decide_logging_settings(bool verbose, std::optional<std::string_view> filter_var,
                                        std::optional<std::string_view> no_color_var, bool stderr_is_terminal) {
    std::optional<LogFilter> filter;
    if (filter_var && foundation::text::is_valid_utf8(*filter_var)) filter = LogFilter::parse(*filter_var);
    if (!filter) filter = LogFilter::single("plumewise", verbose ? LevelFilter::Debug : LevelFilter::Warn);
    // Only a non-empty value turns colours off; an empty one counts as unset.
    bool no_color = no_color_var && !no_color_var->empty() && foundation::text::is_valid_utf8(*no_color_var);
    return {std::move(*filter), stderr_is_terminal && !no_color};
}

void init_logging(bool verbose) {
    static foundation::platform::Once once;
    once.call([verbose] {
        LoggingSettings settings = decide_logging_settings(verbose, environment_value(kLogFilterEnvVar),
                                                           environment_value("NO_COLOR"), ::isatty(STDERR_FILENO) == 1);
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        sink->set_formatter(std::make_unique<LineFormatter>(settings.colour));
        // Has to be read before the filter is moved into the InstalledLog below.
        LevelFilter max_level = settings.filter.max_level();
        installed_log.store(new InstalledLog{std::move(settings.filter), max_level, std::move(sink)},
                            std::memory_order_release);
        // Done after the store, so that a library message arriving through FilteredSink already
        // finds the log installed.
        route_default_logger_through_filter();
    });
}

bool enabled(Level level, std::string_view target) {
    const InstalledLog* log = current_log();
    if (log == nullptr || static_cast<int>(level) > static_cast<int>(log->max_level)) return false;
    return log->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) return;
    // The target travels as the logger's name, which LineFormatter reads back as the target. The
    // event only refers to the caller's text, which is enough because the sink writes it before
    // this call returns.
    spdlog::details::log_msg event(spdlog::string_view_t(target.data(), target.size()), LineFormatter::to_spdlog(level),
                                   spdlog::string_view_t(message.data(), message.size()));
    // The pointer cannot be null here: `enabled` has just found it set, and it is never reset.
    current_log()->sink->log(event);
}

}  // namespace plumewise::core::logging
