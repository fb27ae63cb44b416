/*
 * Checks is_loopback_bind_host against a table of host strings and names the host that failed.
 */
#include "plumewise/framework/mcp/mcp_serve_support.hpp"

#include <gtest/gtest.h>

namespace plumewise::framework::mcp {
namespace {

TEST(McpServeSupport, LoopbackBindHostsAreLiteralsOfThisMachine) {
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},   {"127.9.9.9", true}, {"::1", true},      {"localhost", true},
        {"LocalHost", true},   {"0.0.0.0", false},  {"::", false},      {"127.0.0.1.evil.example", false},
        {"localhost.", false}, {"10.0.0.1", false}, {"", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_bind_host(host), loopback) << host;
}

}  // namespace
}  // namespace plumewise::framework::mcp
