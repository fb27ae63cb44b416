#pragma once

// The layout of an application's HTTP API: versioned routers under /api/{version}, a fallback for
// /api paths without a version, routers mounted at paths of the application's choice, an
// optional MCP endpoint, the health probes and the request instrumentation over all of it. The
// builder checks the description when it is filled and when it is built.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/api/api_error.hpp"
#include "plumewise/framework/api/health.hpp"
#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/api/router.hpp"

namespace plumewise::framework::api {

/// A version's announced end: "Deprecation: true", "Sunset" (when not before 1970) and "Link".
struct Deprecation {
    std::chrono::sys_seconds sunset;
    std::optional<std::string> link;
};

/// The path itself when it is non-empty, starts with "/" and, unless it is "/", does not end
/// with "/"; else the message that refuses it.
std::optional<std::string> mount_path_problem(std::string_view path);

/// Whether two paths collide: equal, either is "/", or one continues the other after a "/".
bool paths_collide(std::string_view a, std::string_view b);

/// The answer to an /api path without a registered version: 308 to the default version (the
/// rest and the query as received kept), or without one 404 with the code E020 and the versions.
Response api_version_fallback(const std::vector<std::string>& versions, const std::optional<std::string>& default_version,
                              std::string_view rest, const Request& request);

/// Adds "X-API-Version" and, for a deprecated version, its deprecation headers to every answer.
Layer api_version_headers(std::string version, std::optional<Deprecation> deprecation);

struct BuiltApi {
    Handler handler;
    /// The draining state the probes read; serve flips it on shutdown.
    std::shared_ptr<HealthState> health;
};

class ApiRouterBuilder {
public:
    /// Registers `router` as version `name`. Throws ApiError set-up failures: E019 for "docs" and
    /// "openapi.json", E014 for a name that is not v{digits} with an optional beta{digits} or
    /// alpha{digits}, E015 for a name registered already.
    ApiRouterBuilder& version(std::string name, Router router, std::optional<Deprecation> deprecation = {});
    /// The version that /api paths without one are redirected to; the name rules of version().
    ApiRouterBuilder& default_version(std::string name);
    /// Recorded only; build() checks the path.
    ApiRouterBuilder& mount(std::string path, Handler router);
    /// A path the application keeps for its own routes; build() checks it.
    ApiRouterBuilder& reserve_prefix(std::string path);
    /// Applied to every version router, every mount and the fallback.
    ApiRouterBuilder& cors(Layer layer);
    ApiRouterBuilder& fallback(Handler handler);
    /// Answers /mcp and the paths below it.
    ApiRouterBuilder& mcp_service(Handler handler);
    /// What the liveness probe reports; kFrameworkVersion without it.
    ApiRouterBuilder& app_version(std::string version);
    ApiRouterBuilder& readiness_check(ReadinessCheck check);
    ApiRouterBuilder& instrument_probes(bool on);

    /// The assembled router. Throws ApiError set-up failures: E017 without versions, E016 for an
    /// unregistered default version, E018 for a mount path or reserved prefix that is malformed
    /// or collides with the paths the layout keeps.
    BuiltApi build() &&;

private:
    struct Version {
        Router router;
        std::optional<Deprecation> deprecation;
    };
    void check_mounts() const;
    void check_reserved_prefixes() const;

    std::map<std::string, Version> versions_;
    std::optional<std::string> default_version_;
    std::vector<std::pair<std::string, Handler>> mounts_;
    std::set<std::string> reserved_prefixes_;
    Layer cors_;
    Handler fallback_;
    Handler mcp_;
    std::optional<std::string> app_version_;
    ReadinessCheck readiness_;
    bool instrument_probes_ = false;
};

}  // namespace plumewise::framework::api
