/*
 * Answers liveness and readiness probes as JSON. Liveness ignores draining and the check, while
 * readiness turns 503 on either.
 */
#include "plumewise/framework/api/health.hpp"

namespace plumewise::framework::api {

HealthState::HealthState(std::string version, ReadinessCheck check)
    : version_(std::move(version)), check_(std::move(check)) {}

Response liveness_response(const HealthState& health) {
    return Response::json(200, nlohmann::json{{"status", "ok"}, {"version", health.version()}}.dump());
}

Response readiness_response(const HealthState& health) {
    nlohmann::json checks = nlohmann::json::object();
    // Once draining, the check is not run and the 503 carries the error code alone.
    if (!health.draining()) {
        ReadinessReport report = health.check();
        if (report.ready) return Response::json(200, nlohmann::json{{"status", "ready"}}.dump());
        // Anything but an object is dropped, because the keyed write below would throw on an array
        // or string.
        if (report.checks.is_object()) checks = std::move(report.checks);
    }
    checks["error_code"] = "E021";
    return Response::json(503, nlohmann::json{{"checks", std::move(checks)}, {"status", "not_ready"}}.dump());
}

}  // namespace plumewise::framework::api
