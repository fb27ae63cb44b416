#include "plumewise/server/startup/listen_address.hpp"

#include <gtest/gtest.h>

namespace plumewise::server::startup {
namespace {

TEST(ListenAddress, FormsIpLiteralsAndRefusesNames) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string text;  ///< empty: refused
        bool loopback;
    };
    const std::vector<Case> cases = {
        {"localhost", 8080, "127.0.0.1:8080", true},
        {"127.0.0.1", 0, "127.0.0.1:0", true},
        {"127.9.0.1", 80, "127.9.0.1:80", true},
        {"0:0:0:0:0:0:0:1", 80, "[0:0:0:0:0:0:0:1]:80", true},
        {"0.0.0.0", 9000, "0.0.0.0:9000", false},
        {"::1", 8080, "[::1]:8080", true},
        {"[::1]", 8080, "[::1]:8080", true},
        {"::", 65535, "[::]:65535", false},
        {"[::]", 1, "[::]:1", false},
        {"example.com", 8080, "", false},
        {"127.0.0", 8080, "", false},
    };
    for (const Case& c : cases) {
        if (c.text.empty()) {
            try {
                form_listen_address(c.host, c.port);
                ADD_FAILURE() << c.host << " was accepted";
            } catch (const core::ServiceError& error) {
                EXPECT_EQ(error.kind(), core::ServiceError::Kind::Validation);
                EXPECT_EQ(error.detail(),
                          "Unable to parse address '" + c.host + ":" + std::to_string(c.port) +
                              "'. Use IP addresses like '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve to IP "
                              "addresses");
            }
            continue;
        }
        const ListenAddress address = form_listen_address(c.host, c.port);
        EXPECT_EQ(address.text, c.text) << c.host;
        EXPECT_EQ(address.loopback, c.loopback) << c.host;
    }
}

}  // namespace
}  // namespace plumewise::server::startup
