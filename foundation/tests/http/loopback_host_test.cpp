#include "plumewise/foundation/http/loopback_host.hpp"

#include <gtest/gtest.h>

#include "plumewise/foundation/http/url.hpp"

namespace plumewise::foundation::http {
namespace {

TEST(LoopbackHost, OnlyLiteralLoopbackHostsOfParsedUrlsCount) {
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:9/", true},
        {"http://[::1]/", true},
        {"http://127.255.0.1/", true},
        {"http://localhost:8080/", true},
        {"https://LocalHost/", true},
        {"http://[0:0:0:0:0:0:0:1]:80/", true},
        {"http://127.0.0.1.evil.example/", false},
        {"http://127.evil/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://localhost.evil/", false},
        {"http://128.0.0.1/", false},
        {"http://[::2]/", false},
    };
    for (const auto& [url, loopback] : cases) {
        const std::optional<Origin> origin = origin_of(url);
        ASSERT_TRUE(origin) << url;
        EXPECT_EQ(is_loopback_host(origin->host), loopback) << url << " has host " << origin->host;
    }
}

TEST(LoopbackHost, HostTextIsReadStrictly) {
    const std::pair<std::string, bool> cases[] = {
        {"LOCALHOST", true},   {"127.0.0.1", true},  {"[::1]", true},           {"localhost.", false},
        {"127.0.0.1.", false}, {"::1", false},       {"[::1", false},           {"[::ffff:127.0.0.1]", false},
        {"127.0.0.01", false}, {"127.0.0", false},   {" 127.0.0.1", false},     {"", false},
        {"[::1]:80", false},   {"localhost:80", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_host(host), loopback) << '"' << host << '"';
}

}  // namespace
}  // namespace plumewise::foundation::http
