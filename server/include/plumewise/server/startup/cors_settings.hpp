#pragma once

// The cross-origin policy of the served API, from the project's [tool.plumewise.server] table.
// A project file may come with a cloned repository, so only loopback origins are honoured from
// it: a repository cannot open the local API to a site elsewhere.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/settings.hpp"
#include "plumewise/framework/api/cors.hpp"
#include "plumewise/framework/api/local_request_checks.hpp"

namespace plumewise::server::startup {

/// The framework's test, which the MCP server shares.
using framework::api::is_loopback_origin;

/// The policy: no table or no origins denies every origin; otherwise the listed loopback origins
/// with credentials, the methods GET,POST,PUT,DELETE,OPTIONS and the listed headers. Every other
/// origin is reported through `warn` and left out. Refuses the whole table, core::ServiceError Validation
/// "[tool.plumewise.server] is invalid: {problems joined with "; "}", for a list holding "*",
/// entries that are not plain origins, or header names that are not valid.
framework::api::CorsPolicy cors_policy_from_config(const std::optional<core::manifest::HttpServerConfigToml>& config,
                                                   const std::function<void(const std::string&)>& warn);

}  // namespace plumewise::server::startup
