/*
 * Collects API versions, extra mounts and optional hooks, then checks them together and assembles
 * one request handler. The setters mostly just store their argument; what depends on other
 * settings is checked in build(), so they may be called in any order. build() consumes the
 * builder: it moves the stored routers out, wraps them in layers and nests them in an outer layout
 * beside the probes and the fallback. A configuration that breaks a rule ends in an ApiError with
 * a set-up code.
 */
#include "plumewise/framework/api/api_router_builder.hpp"

#include <cctype>
#include <ctime>

#include "plumewise/framework/api/trace_layer.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::framework::api {

namespace {

const std::vector<std::string> kHostPaths = {"/api", "/healthz", "/readyz", "/mcp"};
const std::vector<std::string> kHostPrefixes = {"/api", "/mcp"};

// v{digits}, then optionally beta{digits} or alpha{digits}.
bool is_version_name(std::string_view name) {
    const auto digits = [&](std::size_t from) {
        // Returns the index of the first non-digit at or after `from`; a result equal to `from`
        // means there was no digit.
        std::size_t end = from;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
        return end;
    };
    if (!name.starts_with('v')) return false;
    const std::size_t number_end = digits(1);
    // The scan started at index 1, so stopping there means "v" alone or "v" followed by a
    // non-digit.
    if (number_end == 1) return false;
    std::string_view tail = name.substr(number_end);
    if (tail.empty()) return true;
    for (std::string_view stage : {"beta", "alpha"}) {
        if (!tail.starts_with(stage)) continue;
        const std::size_t stage_end = number_end + stage.size();
        const std::size_t end = digits(stage_end);
        // "v1beta2" has number_end 2, stage_end 6 and end 7, its full size, so it passes. "v1beta"
        // fails for lack of a digit, "v1beta2x" for what follows it.
        return end > stage_end && end == name.size();
    }
    return false;
}

void check_version_name(std::string_view name) {
    // Tested before the general form, which these names would also fail, so that they are reported
    // as reserved rather than as malformed.
    if (name == "docs" || name == "openapi.json") {
        throw ApiError::set_up("E019", "version name '" + std::string(name) + "' is reserved under /api");
    }
    if (!is_version_name(name)) throw ApiError::set_up("E014", "invalid api version name: '" + std::string(name) + "'");
}

// A header value may not hold control characters other than tab, nor DEL.
bool is_header_value(std::string_view value) {
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
        // without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
    }
    return true;
}

std::string http_date(std::chrono::sys_seconds time) {
    const std::time_t seconds = time.time_since_epoch().count();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// An empty layer leaves the handler as it is, which is what makes cors_ optional in build().
Handler layered(Handler handler, const Layer& layer) { return layer ? layer(std::move(handler)) : handler; }

}  // namespace

// Returns the reason a path is malformed, or nullopt. A lone "/" passes here; the callers turn it
// down by their own rules.
std::optional<std::string> mount_path_problem(std::string_view path) {
    if (path.empty()) return "mount path must not be empty";
    if (!path.starts_with('/')) return "mount path must start with '/': '" + std::string(path) + "'";
    if (path != "/" && path.ends_with('/')) return "mount path must not have a trailing '/': '" + std::string(path) + "'";
    return std::nullopt;
}

bool paths_collide(std::string_view a, std::string_view b) {
    const auto covers = [](std::string_view p, std::string_view q) {
        // Compares whole segments: "/api" covers "/api/v1" but not "/apiary". "/" needs its own
        // case, because the character after it in "/api" is 'a', not '/'.
        return p == q || p == "/" || (q.size() > p.size() && q.starts_with(p) && q[p.size()] == '/');
    };
    return covers(a, b) || covers(b, a);
}

Response api_version_fallback(const std::vector<std::string>& versions, const std::optional<std::string>& default_version,
                              std::string_view rest, const Request& request) {
    // Without a default there is nowhere to redirect to, so the client gets the registered names
    // instead.
    if (!default_version) {
        const nlohmann::ordered_json body = {
            {"available_versions", versions},
            {"error_code", "E020"},
            {"message", "missing api version segment; use /api/{version}/..."},
        };
        return Response::json(404, body.dump());
    }
    std::string location = "/api/" + *default_version;
    // With default "v1", the rest "users/7" and the query "a=1", the result is
    // "/api/v1/users/7?a=1"; an empty rest gives "/api/v1" without a trailing slash.
    if (!rest.empty() && !rest.starts_with('/')) location += '/';
    location += rest;
    if (request.has_query) location += "?" + request.query;
    // 308 obliges the client to repeat the same method and body; with 301 or 302 a POST may turn
    // into a GET.
    Response redirect = Response::empty(308);
    redirect.set_header("Location", location);
    return redirect;
}

Layer api_version_headers(std::string version, std::optional<Deprecation> deprecation) {
    return layer_of([version = std::move(version), deprecation = std::move(deprecation)](Request& request,
                                                                                          const Handler& next) {
        // The headers go on after the inner handler returns, so they also mark its error
        // responses; if it throws, none are added.
        Response response = next(request);
        response.set_header("X-API-Version", is_header_value(version) ? version : "");
        if (deprecation) {
            response.set_header("Deprecation", "true");
            // A sunset before 1970 gets no Sunset header, though the Deprecation header is still
            // sent.
            if (deprecation->sunset.time_since_epoch().count() >= 0) response.set_header("Sunset", http_date(deprecation->sunset));
            if (deprecation->link && is_header_value(*deprecation->link)) {
                response.set_header("Link", "<" + *deprecation->link + ">; rel=\"deprecation\"");
            }
        }
        return response;
    });
}

ApiRouterBuilder& ApiRouterBuilder::version(std::string name, Router router, std::optional<Deprecation> deprecation) {
    check_version_name(name);
    // Checked first because emplace keeps an existing entry, so a second router under the same
    // name would be dropped silently.
    if (versions_.contains(name)) throw ApiError::set_up("E015", "duplicate api version '" + name + "'");
    versions_.emplace(std::move(name), Version{std::move(router), std::move(deprecation)});
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::default_version(std::string name) {
    // Only the form of the name is checked here; whether it is registered is left to build(), so
    // the default may be named before its version.
    check_version_name(name);
    default_version_ = std::move(name);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::mount(std::string path, Handler router) {
    mounts_.emplace_back(std::move(path), std::move(router));
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::reserve_prefix(std::string path) {
    reserved_prefixes_.insert(std::move(path));
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::cors(Layer layer) {
    cors_ = std::move(layer);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::fallback(Handler handler) {
    fallback_ = std::move(handler);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::mcp_service(Handler handler) {
    mcp_ = std::move(handler);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::app_version(std::string version) {
    app_version_ = std::move(version);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::readiness_check(ReadinessCheck check) {
    readiness_ = std::move(check);
    return *this;
}

ApiRouterBuilder& ApiRouterBuilder::instrument_probes(bool on) {
    instrument_probes_ = on;
    return *this;
}

void ApiRouterBuilder::check_mounts() const {
    // The form of every mount is checked before any collision, so a malformed path is reported as
    // such whatever the order of the mounts.
    for (const auto& [path, router] : mounts_) {
        if (std::optional<std::string> problem = mount_path_problem(path)) throw ApiError::set_up("E018", *problem);
    }
    for (const auto& [path, router] : mounts_) {
        // The collision loop below would refuse "/" and "/api" too; testing them here gives a
        // message that says what to use instead.
        if (path == "/") throw ApiError::set_up("E018", "mount('/') is not allowed; use /api/{version}/... for primary APIs");
        if (path == "/api") throw ApiError::set_up("E018", "mount('/api', ...) is not allowed; use version registration instead");
    }
    std::vector<std::string> reserved = kHostPaths;
    reserved.insert(reserved.end(), kHostPrefixes.begin(), kHostPrefixes.end());
    for (const auto& [name, version] : versions_) reserved.push_back("/api/" + name);
    reserved.push_back("/api/docs");
    for (const auto& [name, version] : versions_) reserved.push_back("/api/" + name + "/openapi.json");
    for (const auto& [path, router] : mounts_) {
        for (const std::string& kept : reserved) {
            // The first match throws, and "/api" heads the list, so a mount at "/api/v1/x" is
            // reported as colliding with '/api'.
            if (paths_collide(path, kept)) {
                throw ApiError::set_up("E018", "mount path '" + path + "' collides with reserved path '" + kept + "'");
            }
        }
    }
}

void ApiRouterBuilder::check_reserved_prefixes() const {
    for (const std::string& prefix : reserved_prefixes_) {
        if (std::optional<std::string> problem = mount_path_problem(prefix)) throw ApiError::set_up("E018", *problem);
        for (const std::string& path : kHostPaths) {
            // This also refuses the prefix "/", which mount_path_problem lets through but which
            // covers every host path.
            if (paths_collide(prefix, path)) {
                throw ApiError::set_up("E018", "reserved prefix '" + prefix + "' collides with reserved host path '" + path + "'");
            }
        }
        for (const std::string& path : kHostPrefixes) {
            if (paths_collide(prefix, path)) {
                throw ApiError::set_up("E018",
                                     "reserved prefix '" + prefix + "' collides with reserved host prefix '" + path + "'");
            }
        }
    }
}

BuiltApi ApiRouterBuilder::build() && {
    if (versions_.empty()) throw ApiError::set_up("E017", "no api versions registered");
    for (const auto& [name, version] : versions_) check_version_name(name);
    if (default_version_ && !versions_.contains(*default_version_)) {
        throw ApiError::set_up("E016", "default version '" + *default_version_ + "' is not registered");
    }
    // Both checks run before the routers are moved out below, so a refused configuration leaves
    // them in the builder.
    check_mounts();
    check_reserved_prefixes();

    std::vector<std::string> names;
    for (const auto& [name, version] : versions_) names.push_back(name);
    // Captures copies of the names and the default, since the handler outlives this builder.
    const Handler version_fallback = [names, default_version = default_version_](Request& request) {
        // The rest as received: it goes back into a header, so it stays percent-encoded.
        return api_version_fallback(names, default_version, std::string_view(request.path).substr(1), request);
    };

    Router api;
    for (auto& [name, version] : versions_) {
        Handler inner = std::move(version.router).into_handler();
        // Layers are applied from the inside out: a request meets cors_ first, then the trace,
        // then the version headers, then the version's router. An answer that cors_ gives by
        // itself is therefore neither traced nor marked with a version.
        inner = api_version_headers(name, version.deprecation)(std::move(inner));
        inner = api_trace_layer("api")(std::move(inner));
        api.nest("/" + name, layered(std::move(inner), cors_));
    }
    // Registered without layers, so the redirect or 404 carries no version headers.
    api.route_any("/", version_fallback).route_any("/{*rest}", version_fallback);

    Router layout;
    layout.nest("/api", std::move(api).into_handler());
    for (auto& [path, router] : mounts_) {
        // Mounts get the trace and cors_ like the versions do, but no version headers.
        layout.nest(path, layered(api_trace_layer("api-mount")(std::move(router)), cors_));
    }
    if (mcp_) {
        const Handler mcp = api_trace_layer("mcp")(mcp_);
        layout.route_any("/mcp", mcp).route_any("/mcp/{*rest}", mcp);
    }

    // Shared by both probe handlers and the returned BuiltApi, so the state lives as long as any
    // of them.
    auto health = std::make_shared<HealthState>(app_version_.value_or(std::string(kFrameworkVersion)), readiness_);
    Handler liveness = [health](Request&) { return liveness_response(*health); };
    Handler readiness = [health](Request&) { return readiness_response(*health); };
    // Has to come before the handlers are moved into the routes.
    if (instrument_probes_) {
        liveness = api_trace_layer("api")(std::move(liveness));
        readiness = api_trace_layer("api")(std::move(readiness));
    }
    layout.route("GET", "/healthz", std::move(liveness)).route("GET", "/readyz", std::move(readiness));

    // Without a fallback of its own, the application answers unmatched paths with an empty 404,
    // which is traced and passes through cors_ all the same.
    const Handler unmatched = fallback_ ? fallback_ : Handler([](Request&) { return Response::empty(404); });
    layout.fallback(layered(api_trace_layer("api-fallback")(unmatched), cors_));
    return BuiltApi{.handler = std::move(layout).into_handler(), .health = std::move(health)};
}

}  // namespace plumewise::framework::api
