#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::logging {

/// The level of one event, from the most to the least severe.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

/// The most verbose level a directive lets through; Off lets nothing through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

/// One filter directive: events whose target begins with `target` (every event when it is empty)
/// pass up to `level`.
struct LogDirective {
    std::string target;
    LevelFilter level = LevelFilter::Trace;
    friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

/// Which events are shown: comma-separated directives, each "target=level", a bare level for every
/// target, or a bare target for all of its levels. Level words are trace, debug, info, warn, error
/// and off in any case, or 0 (off) to 5 (trace). For an event the directive with the longest
/// matching target decides; a target directive outranks a bare level. An empty list shows errors
/// only.
class LogFilter {
public:
    /// None when any directive does not parse.
    static std::optional<LogFilter> parse(std::string_view directives);
    static LogFilter single(std::string target, LevelFilter level);

    bool enabled(Level level, std::string_view target) const;
    /// The most verbose level any directive lets through.
    LevelFilter max_level() const;
    const std::vector<LogDirective>& directives() const { return directives_; }

private:
    explicit LogFilter(std::vector<LogDirective> directives) : directives_(std::move(directives)) {}

    std::vector<LogDirective> directives_;
};

}  // namespace plumewise::core::logging
