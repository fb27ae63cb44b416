#include "plumewise/server/startup/cors_settings.hpp"

#include <gtest/gtest.h>

namespace plumewise::server::startup {
namespace {

using core::manifest::HttpServerConfigToml;

std::string cors_refusal_of(const HttpServerConfigToml& config) {
    try {
        cors_policy_from_config(config, [](const std::string&) {});
    } catch (const core::ServiceError& error) {
        EXPECT_EQ(error.kind(), core::ServiceError::Kind::Validation);
        return error.detail();
    }
    return "(accepted)";
}

TEST(CorsSettings, RefusesWildcardsMalformedOriginsAndHeaderNamesTogether) {
    const std::vector<std::pair<HttpServerConfigToml, std::string>> cases = {
        {{.allowed_origins = {"*", "https://a.example/", "ftp://b"}},
         "[tool.plumewise.server] is invalid: allowed_origins cannot contain \"*\" because the server sends credentialed "
         "CORS; list each origin instead; allowed_origins entries must look like https://host or http://host:port, with "
         "no path or trailing slash: https://a.example/, ftp://b"},
        {{.allowed_origins = {"http://localhost:5173", "HTTP://x", "http://", "http://a\nb"}},
         "[tool.plumewise.server] is invalid: allowed_origins entries must look like https://host or http://host:port, "
         "with no path or trailing slash: HTTP://x, http://, http://a\nb"},
        {{.allowed_origins = {"http://localhost:5173"}, .allowed_headers = {"x-token", "bad header", ""}},
         "[tool.plumewise.server] is invalid: allowed_headers entries are not valid header names: bad header, "},
        // The headers are not looked at while no origin is listed.
        {{.allowed_origins = {}, .allowed_headers = {"bad header"}}, "(accepted)"},
        {{.allowed_origins = {"http://127.0.0.1:8080"}, .allowed_headers = {}}, "(accepted)"},
    };
    for (const auto& [config, expected] : cases) EXPECT_EQ(cors_refusal_of(config), expected);
}

TEST(CorsSettings, HonoursOnlyLoopbackOriginsFromTheProjectFile) {
    std::vector<std::string> warnings;
    const framework::api::CorsPolicy policy = cors_policy_from_config(
        HttpServerConfigToml{.allowed_origins = {"http://localhost:5173", "https://app.example", "http://127.0.0.1",
                                                 "http://[::1]:3000", "http://localhost.evil.example"},
                             .allowed_headers = {"x-token"}},
        [&](const std::string& warning) { warnings.push_back(warning); });
    EXPECT_EQ(policy.allowed_origins,
              (std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1", "http://[::1]:3000"}));
    EXPECT_EQ(policy.allowed_methods, (std::vector<std::string>{"GET", "POST", "PUT", "DELETE", "OPTIONS"}));
    EXPECT_EQ(policy.allowed_headers, std::vector<std::string>{"x-token"});
    EXPECT_TRUE(policy.allow_credentials);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("'https://app.example'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("'http://localhost.evil.example'"), std::string::npos) << warnings[1];

    EXPECT_TRUE(cors_policy_from_config(std::nullopt, [](const std::string&) {}).allowed_origins.empty());
}

}  // namespace
}  // namespace plumewise::server::startup
