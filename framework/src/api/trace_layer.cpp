/*
 * Wraps a handler in logging, in two styles that both time the inner call and pass its response on
 * unchanged. The first logs one line after the handler returns, with a readable duration, and adds
 * a rendered span at debug level. The second logs a start and a finish line, and lets the response
 * status choose the level of the latter. If the inner handler throws, the lines after the call are
 * not logged.
 */
#include "plumewise/framework/api/trace_layer.hpp"

#include <fmt/core.h>

#include "api/request_span.hpp"
#include "plumewise/foundation/http/status_text.hpp"
#include "plumewise/framework/log/framework_log.hpp"

namespace plumewise::framework::api {

namespace {

using Clock = std::chrono::steady_clock;

// The whole number of `unit` and up to its decimals, without trailing zeros.
std::string in_unit(std::int64_t count, std::int64_t per_unit, int decimals, std::string_view unit) {
    std::string text = std::to_string(count / per_unit);
    // Adding `per_unit` keeps the leading zeros of the remainder: for 1050 ns in µs, 1000 + 50
    // gives "1050", the cut gives "050" and the result is "1.05µs". `decimals` must therefore
    // equal the number of zeros in `per_unit`.
    std::string fraction = std::to_string(per_unit + count % per_unit).substr(1, static_cast<std::size_t>(decimals));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + std::string(unit);
}

}  // namespace

// Takes the largest unit whose whole part is at least 1, and loses no digits: 1'500'000 ns becomes
// "1.5ms", 999 ns stays "999ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    const std::int64_t ns = elapsed.count();
    if (ns < 1'000) return std::to_string(ns) + "ns";
    if (ns < 1'000'000) return in_unit(ns, 1'000, 3, "µs");
    if (ns < 1'000'000'000) return in_unit(ns, 1'000'000, 6, "ms");
    return in_unit(ns, 1'000'000'000, 9, "s");
}

Layer api_trace_layer(std::string surface) {
    return layer_of([surface = std::move(surface)](Request& request, const Handler& next) {
        // With Info off, the span is not built either, so its debug line depends on both levels.
        if (!log::log_enabled(log::LogLevel::Info)) return next(request);
        const Clock::time_point start = Clock::now();
        // The path as the client sent it, not what is left of it inside a nest.
        const std::string path = request.full_path();
        RequestSpan span(request.method, surface);
        Response response = next(request);
        // Our routers match inside `next`, so the route is known only now.
        span.record_route(request.route);
        span.record_status(response.status);
        log::log_event(log::LogLevel::Info, kApiLogTarget,
                       fmt::format("{} {} {} -> {} ({})", surface, request.method, path, foundation::http::status_text(response.status),
                                   format_elapsed(Clock::now() - start)));
        if (log::log_enabled(log::LogLevel::Debug)) log::log_event(log::LogLevel::Debug, kApiLogTarget, span.render());
        return response;
    });
}

Layer http_trace_layer(std::string target) {
    return layer_of([target = std::move(target)](Request& request, const Handler& next) {
        const Clock::time_point start = Clock::now();
        // Copied before the call, because inner handlers receive the request by mutable reference
        // and both lines should name the same path.
        const std::string path = request.path;
        if (log::log_enabled(log::LogLevel::Debug)) {
            log::log_event(log::LogLevel::Debug, target, fmt::format("started processing request {} {}", request.method, path));
        }
        Response response = next(request);
        // Whole milliseconds, cut off rather than rounded: 1.9 ms is logged as 1.
        const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // A 503 is logged as an error, while a 404 stays at debug level.
        const log::LogLevel level = response.status >= 500 && response.status <= 599 ? log::LogLevel::Error : log::LogLevel::Debug;
        if (log::log_enabled(level)) {
            log::log_event(level, target,
                           fmt::format("finished processing request {} {} latency={} ms status={}", request.method, path,
                                       latency, response.status));
        }
        return response;
    });
}

}  // namespace plumewise::framework::api
