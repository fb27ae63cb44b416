/*
 * Checks the two decisions about a request's Origin header: whether it names a loopback host, and
 * whether it may act on this server. Both work on plain values, so tables of cases suffice.
 */
#include "plumewise/framework/api/local_request_checks.hpp"

#include <gtest/gtest.h>

namespace plumewise::framework::api {
namespace {

TEST(LocalRequestChecks, LoopbackOriginsAreAnHttpSchemeALoopbackHostAndAPort) {
    const std::pair<std::string, bool> cases[] = {
        {"http://localhost:5173", true},
        {"https://127.0.0.1", true},
        {"http://[::1]:3000", true},
        {"http://127.3.2.1:8080", true},
        {"http://LOCALHOST", true},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost.evil.example", false},
        {"http://127.evil", false},
        {"http://127.0.0.1@evil.example", false},
        {"http://localhost:", false},
        {"http://localhost:80/", false},
        {"http://localhost/", false},
        {"http://[::1]x", false},
        {"http://[::1", false},
        {"ftp://localhost", false},
        {"localhost", false},
    };
    for (const auto& [origin, loopback] : cases) EXPECT_EQ(is_loopback_origin(origin), loopback) << origin;
}

TEST(LocalRequestChecks, AnOriginMayActWhenAbsentItsRequestsOwnOrListed) {
    struct Case {
        std::optional<std::string> origin;
        std::optional<std::string> host;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, "127.0.0.1:8080", true},
        {std::nullopt, std::nullopt, true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://localhost:8080", "localhost:8080", true},
        {"http://localhost:5173", "127.0.0.1:8080", true},  // listed
        {"http://localhost:3000", "localhost:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"http://127.0.0.1", "127.0.0.1:8080", false},
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080", std::nullopt, false},
        {"null", "127.0.0.1:8080", false},
        {"http://evil.example", "evil.example", true},  // the Host check refuses that name
    };
    for (const Case& c : cases) {
        Request request{.method = "POST"};
        // Absent values leave the header out, which differs from an empty one.
        if (c.origin) request.headers.emplace("Origin", *c.origin);
        if (c.host) request.headers.emplace("Host", *c.host);
        EXPECT_EQ(origin_allowed(request, {"http://localhost:5173"}), c.allowed)
            << c.origin.value_or("(none)") << " at " << c.host.value_or("(none)");
    }
}

}  // namespace
}  // namespace plumewise::framework::api
