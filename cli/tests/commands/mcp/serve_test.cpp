/*
 * Checks which tool names count as write tools for a given program name, and that serving without
 * a published command registry fails with an internal error.
 */
#include <gtest/gtest.h>

#include "commands/mcp/declarations.hpp"

namespace plumewise::cli::mcp {
namespace {

TEST(McpServe, HidesOneWriteToolPerWriteCommand) {
    const auto names = mcp_write_tool_names("plumewise");
    // The exact count makes this fail when a write command is added or removed, so update it
    // together with the commands.
    EXPECT_EQ(names.size(), 32U);
    for (const char* name : {"plumewise_project_init", "plumewise_skill_add", "plumewise_mcp_install",
                             "plumewise_cli_self_update", "plumewise_cli_self_uninstall"})
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_FALSE(names.contains("plumewise_skill_read"));
}

TEST(McpServe, AMissingRegistryIsReportedBeforeAnOptionError) {
    // This test program never publishes a registry.
    try {
        // A port is given along with the stdio transport, yet the registry error must come first.
        mcp_serve_command(McpServeOptions{.transport = "stdio", .port = "9000"});
        ADD_FAILURE() << "served";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "internal error: the command registry was not published before `mcp serve` ran");
    }
}

}  // namespace
}  // namespace plumewise::cli::mcp
