/*
 * Turns the optional server section of the manifest into the CORS policy of the API. A missing
 * section or an empty origin list gives the default policy; otherwise the entries are checked
 * first, and problems are gathered into one validation error so that the user sees them together.
 * Well-formed origins that are not loopback are no error: they are dropped with a warning.
 */
#include "plumewise/server/startup/cors_settings.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"

#include "plumewise/server/startup/log_targets.hpp"

namespace plumewise::server::startup {

namespace {

// Not foundation::text::join: leading empty entries (blank origins) get no separator after them.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    // The separator depends on the text so far, not on the position: "", "a", "b" gives "a, b",
    // while "a", "", "b" gives "a, , b".
    std::string text;
    for (const std::string& item : texts) text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

bool is_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed and would
        // count as a control character. Such bytes pass, as does the tab.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool is_plain_origin(std::string_view entry) {
    std::string_view rest;
    if (entry.starts_with("http://")) {
        rest = entry.substr(7);
    } else if (entry.starts_with("https://")) {
        rest = entry.substr(8);
    } else {
        return false;
    }
    return !rest.empty() && rest.find('/') == std::string_view::npos && is_header_value(entry);
}

// A header field name is a token of RFC 9110.
bool is_header_name(std::string_view name) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    // all_of is true for an empty range, so the empty name needs its own test. isalnum is
    // undefined for negative values, hence the cast.
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kSymbols.find(c) != std::string_view::npos;
    });
}

std::vector<std::string> problems_of(const core::manifest::HttpServerConfigToml& config) {
    std::vector<std::string> problems;
    const std::vector<std::string>& origins = config.allowed_origins;
    if (std::find(origins.begin(), origins.end(), "*") != origins.end()) {
        problems.push_back(
            "allowed_origins cannot contain \"*\" because the server sends credentialed CORS; list each origin instead");
    }
    std::vector<std::string> bad_origins;
    // "*" is left out because it has its own message above. With "*" and "example.com" listed, the
    // first problem is about the star and the second names just "example.com".
    std::copy_if(origins.begin(), origins.end(), std::back_inserter(bad_origins),
                 [](const std::string& entry) { return entry != "*" && !is_plain_origin(entry); });
    if (!bad_origins.empty()) {
        std::string problem =
            "allowed_origins entries must look like https://host or http://host:port, with no path or trailing slash: ";
        problems.push_back(problem += joined(bad_origins, ", "));
    }
    std::vector<std::string> bad_headers;
    std::copy_if(config.allowed_headers.begin(), config.allowed_headers.end(), std::back_inserter(bad_headers),
                 [](const std::string& name) { return !is_header_name(name); });
    if (!bad_headers.empty()) {
        std::string problem = "allowed_headers entries are not valid header names: ";
        problems.push_back(problem += joined(bad_headers, ", "));
    }
    return problems;
}

framework::api::CorsPolicy deny_all() { return framework::api::CorsPolicy{}; }

}  // namespace

// The order decides the outcome: with no origins the function returns before validation, so
// allowed_headers is not looked at then. warn must hold a callable once a non-loopback origin is
// listed, since calling an empty std::function throws std::bad_function_call.
framework::api::CorsPolicy cors_policy_from_config(const std::optional<core::manifest::HttpServerConfigToml>& config,
                                                   const std::function<void(const std::string&)>& warn) {
    if (!config) {
        core::logging::info(kServerLog, "No CORS configuration found - denying all origins");
        return deny_all();
    }
    if (config->allowed_origins.empty()) {
        core::logging::info(kServerLog, "Empty CORS allowed_origins - denying all origins");
        return deny_all();
    }
    if (const std::vector<std::string> problems = problems_of(*config); !problems.empty()) {
        throw core::ServiceError::validation("[tool.plumewise.server] is invalid: " + joined(problems, "; "));
    }

    // Credentials are allowed here, and browsers do not accept a wildcard origin with credentials,
    // which is why "*" was refused above.
    framework::api::CorsPolicy policy{.allowed_methods = {"GET", "POST", "PUT", "DELETE", "OPTIONS"},
                                      .allowed_headers = config->allowed_headers,
                                      .allow_credentials = true};
    // If no entry is loopback, the policy comes out with an empty origin list, and that is not an
    // error.
    for (const std::string& origin : config->allowed_origins) {
        if (is_loopback_origin(origin)) {
            policy.allowed_origins.push_back(origin);
        } else {
            warn("Ignoring allowed_origins entry '" + origin +
                 "' of skill-project.toml: only loopback origins (localhost, 127.0.0.1, [::1]) are honoured");
        }
    }
    core::logging::info(kServerLog, "Configuring CORS for {} origins: {}", policy.allowed_origins.size(),
                  joined(policy.allowed_origins, ", "));
    return policy;
}

}  // namespace plumewise::server::startup
