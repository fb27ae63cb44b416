/*
 * Checks which registry commands become MCP tools and under what names. Each test builds a small
 * registry with the local helpers, hands it to McpToolSet::from_registry with an app name and a
 * flag that limits the set to marked commands, and compares the tool names that come back. The
 * last test also reads the captured log, because a poor setup is reported by warnings.
 */
#include <gtest/gtest.h>

#include "../app/log_capture.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"
#include "../tool_bridge/bridge_harness.hpp"

namespace plumewise::framework::mcp {
namespace {

command::CommandPath path_of(std::initializer_list<std::string_view> segments) { return command::CommandPath::of(segments); }

command::CommandEntry entry(std::string id, bool marked) {
    command::CommandEntry command = testing::tool_entry(std::move(id), {});
    command.expose_mcp = marked;
    return command;
}

command::CommandRegistry registry_of(const std::vector<std::pair<command::CommandPath, command::CommandEntry>>& commands) {
    command::CommandRegistry registry;
    for (const auto& [path, command] : commands) registry.register_command(path, command);
    return registry;
}

// Names come out in the iteration order of static_tools(), and the tests expect them sorted:
// "authz" precedes "skill" below though it is registered later.
std::vector<std::string> names(const McpToolSet& set) {
    std::vector<std::string> all;
    for (const auto& [name, source] : set.static_tools()) all.push_back(name);
    return all;
}

TEST(McpToolSet, NamesCommandsByPathAndSkipsAuthAndTheServingCommand) {
    const command::CommandRegistry registry = registry_of({{path_of({"skill", "install"}), entry("install", true)},
                                                           {path_of({"auth", "login"}), entry("login", true)},
                                                           {path_of({"authz", "x"}), entry("x", true)},
                                                           {path_of({"mcp", "serve"}), entry("serve", true)},
                                                           {path_of({"cli", "self", "update"}), entry("update", false)}});
    // Of the five commands two remain: auth/login lies under "auth", mcp/serve is the path passed
    // as the serving command, and cli/self/update is unmarked. "authz" stays, so the whole first
    // segment has to match, not a prefix of it.
    const McpToolSet marked = McpToolSet::from_registry(registry, "app", true, std::string("mcp/serve"));
    EXPECT_EQ(names(marked), (std::vector<std::string>{"app_authz_x", "app_skill_install"}));
    EXPECT_EQ(marked.bridge_config().tools.size(), 2U);
    EXPECT_EQ(marked.static_tools().at("app_skill_install").command.id, "install");

    // With the flag off the marks do not count, and with no serving path mcp/serve becomes a tool
    // itself; auth/login is still left out.
    const McpToolSet all = McpToolSet::from_registry(registry, "app", false);
    EXPECT_EQ(names(all), (std::vector<std::string>{"app_authz_x", "app_cli_self_update", "app_mcp_serve",
                                                    "app_skill_install"}));
    // A command at "auth" itself cannot sit beside commands under it.
    EXPECT_TRUE(McpToolSet::from_registry(registry_of({{path_of({"auth"}), entry("auth", true)}}), "app", false)
                    .static_tools()
                    .empty());
}

TEST(McpToolSet, PathsThatDifferOnlyInSlashAndUnderscoreShareOneTool) {
    const command::CommandRegistry registry =
        registry_of({{path_of({"a", "b_c"}), entry("one", true)}, {path_of({"a_b", "c"}), entry("two", true)}});
    // Both paths join to app_a_b_c, so one entry remains; which command it holds is not checked.
    EXPECT_EQ(names(McpToolSet::from_registry(registry, "app", true)), (std::vector<std::string>{"app_a_b_c"}));
}

TEST(McpToolSet, WarnsAboutAnUnknownNameAndAnEmptyMarkedSet) {
    const command::CommandRegistry registry = registry_of({{path_of({"repo", "list"}), entry("list", false)}});
    // Must exist before from_registry runs, since it collects the warnings written during that
    // call.
    const app::LogCapture log;
    const McpToolSet marked = McpToolSet::from_registry(registry, "unknown", true);
    EXPECT_TRUE(marked.static_tools().empty());
    EXPECT_EQ(log.lines(),
              "hearthdeck::mcp|warning|MCP: app_name is 'unknown'; use with_version() to set a proper name\n"
              "hearthdeck::mcp|warning|MCP: ExposeMcpOnly policy produced an empty tool set; no commands have "
              "expose_mcp: true\n");
    EXPECT_EQ(names(McpToolSet::from_registry(registry, "unknown", false)),
              (std::vector<std::string>{"unknown_repo_list"}));
}

}  // namespace
}  // namespace plumewise::framework::mcp
