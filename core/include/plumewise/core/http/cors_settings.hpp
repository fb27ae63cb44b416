#pragma once

// The cross-origin policy of the served API, from the project's [tool.plumewise.server] table.
// A project file may come with a cloned repository, so only loopback origins are honoured from
// it: a repository cannot open the local API to a site elsewhere.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/settings.hpp"
#include "plumewise/framework/api/cors.hpp"

namespace plumewise::core::http {

/// The whole table refused: "[tool.plumewise.server] is invalid: {problems joined with "; "}".
class ServerConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Whether an origin is http(s)://localhost, 127.0.0.1 or [::1], with any port.
bool is_loopback_origin(std::string_view origin);

/// The policy: no table or no origins denies every origin; otherwise the listed loopback origins
/// with credentials, the methods GET,POST,PUT,DELETE,OPTIONS and the listed headers. Every other
/// origin is reported through `warn` and left out. Throws ServerConfigError for a list holding
/// "*", entries that are not plain origins, or header names that are not valid.
framework::api::CorsPolicy cors_policy_from_config(const std::optional<manifest::HttpServerConfigToml>& config,
                                                   const std::function<void(const std::string&)>& warn);

}  // namespace plumewise::core::http
