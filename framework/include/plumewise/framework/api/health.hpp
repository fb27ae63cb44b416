#pragma once

// The liveness and readiness probes and the draining state they share with the shutdown signal.

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// The version the liveness probe reports when the application gives none.
inline constexpr std::string_view kFrameworkVersion = "0.6.0";

struct ReadinessReport {
    bool ready = true;
    nlohmann::json checks = nlohmann::json::object();  ///< the application's own facts
};

/// May be called by several requests at once.
using ReadinessCheck = std::function<ReadinessReport()>;

class HealthState {
public:
    /// Without `check`, the server is ready until it drains.
    explicit HealthState(std::string version, ReadinessCheck check = {});

    const std::string& version() const { return version_; }
    bool draining() const { return draining_.load(); }
    /// From now on readiness answers 503; it never returns.
    void begin_draining() { draining_.store(true); }
    ReadinessReport check() const { return check_ ? check_() : ReadinessReport{}; }

private:
    std::string version_;
    ReadinessCheck check_;
    std::atomic<bool> draining_{false};
};

/// 200 {"status":"ok","version":...}.
Response liveness_response(const HealthState& health);
/// 200 {"status":"ready"}; while draining or when the check fails, 503
/// {"checks":{...,"error_code":"E021"},"status":"not_ready"}. Keys in byte order.
Response readiness_response(const HealthState& health);

}  // namespace plumewise::framework::api
