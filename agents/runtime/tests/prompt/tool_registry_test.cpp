/*
 * Checks which tools the registry holds for a config, in which order, and what it reports about
 * those left out. Built-ins come first, then spawn_subagent if the depth allows it, then the host
 * tools. A persona's lists narrow that set, and they also decide whether loop_trace_event names an
 * extra trace kind.
 */
#include "plumewise/agents/runtime/prompt/tool_registry.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::runtime::prompt {
namespace {

using Names = std::vector<std::string>;

// Declares one tool per given name, keeping order and repeats, so a test can set up name clashes.
// The "host " prefix in the description tells a host tool from a built-in of the same name.
class NamedHostTools : public config::HostToolProvider {
public:
    explicit NamedHostTools(Names names) : names_(std::move(names)) {}
    std::vector<config::HostToolSpec> tools() const override {
        std::vector<config::HostToolSpec> declarations;
        for (const std::string& name : names_) declarations.push_back({name, "host " + name, nlohmann::json::object()});
        return declarations;
    }
    config::HostToolReply call(const std::string&, const nlohmann::json&) const override { return {}; }

private:
    Names names_;
};

Names names_of(const ToolRegistry& registry) {
    Names names;
    for (const auto& tool : registry.tools()) names.emplace_back(tool->name());
    return names;
}

// Holds the other arguments fixed, so differences between registries come from the config alone.
ToolRegistry build(const config::AgentConfig& config) {
    return ToolRegistry::build(config, nullptr, {}, std::make_shared<skills::SkillDirSource>());
}

TEST(ToolRegistry, RegistersBuiltInsSubagentsAndHostTools) {
    const Names five = {"read_file", "write_file", "run_bash", "git", "read_skill"};
    Names six = five;
    six.push_back("spawn_subagent");
    config::AgentConfig config;
    // Depth 0 leaves spawn_subagent out, and depth 1 brings it in after the other five.
    config.max_subagent_depth = 0;
    EXPECT_EQ(names_of(build(config)), five);
    config.max_subagent_depth = 1;
    EXPECT_EQ(names_of(build(config)), six);

    // Host names are checked against the built-ins but not against each other: read_file and
    // spawn_subagent are skipped with a warning, while both tools called dup stay.
    config.host_tools = std::make_shared<NamedHostTools>(Names{"read_file", "search", "spawn_subagent", "dup", "dup"});
    const ToolRegistry registry = build(config);
    Names expected = six;
    expected.insert(expected.end(), {"search", "dup", "dup"});
    EXPECT_EQ(names_of(registry), expected);
    EXPECT_EQ(registry.warnings(), (Names{"host tool name collides with built-in; host tool skipped name=read_file",
                                          "host tool name collides with built-in; host tool skipped name=spawn_subagent"}));
    EXPECT_EQ(registry.find("search")->definition().function.description, "host search");
    // The built-in description shows that the host tool did not take the place of read_file.
    EXPECT_EQ(registry.find("read_file")->definition().function.description, "Read the contents of a file");
    EXPECT_EQ(registry.find("nope"), nullptr);
    EXPECT_EQ(registry.definitions().size(), expected.size());
}

TEST(ToolRegistry, NarrowsToThePersonasToolsAndNamesTheTraceKinds) {
    config::AgentConfig config;
    EXPECT_EQ(loop_trace_event(config), (Names{"context_compression", "tool_dispatch"}));
    // A persona without tool lists removes nothing and adds no trace kind.
    config.persona = persona::AgentPersona{.name = "plain"};
    EXPECT_EQ(loop_trace_event(config), (Names{"context_compression", "tool_dispatch"}));
    EXPECT_TRUE(build(config).removed().empty());

    // git is both allowed and denied, and the denial wins, so no tool is left. It comes last in
    // removed() because names outside the allow list are reported before denied ones.
    config.persona = persona::AgentPersona{.tools = Names{"git"}, .disallowed_tools = Names{"git"}};
    const ToolRegistry registry = build(config);
    EXPECT_TRUE(registry.tools().empty());
    EXPECT_EQ(registry.removed(), (Names{"read_file", "write_file", "run_bash", "read_skill", "spawn_subagent", "git"}));
    EXPECT_EQ(loop_trace_event(config), (Names{"context_compression", "tool_dispatch", "persona_tool_policy"}));

    config.persona = persona::AgentPersona{.disallowed_tools = Names{"run_bash"}};
    EXPECT_EQ(names_of(build(config)), (Names{"read_file", "write_file", "git", "read_skill", "spawn_subagent"}));
}

}  // namespace
}  // namespace plumewise::agents::runtime::prompt
