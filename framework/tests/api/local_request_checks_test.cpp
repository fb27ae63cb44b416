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

}  // namespace
}  // namespace plumewise::framework::api
