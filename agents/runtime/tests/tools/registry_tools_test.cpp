#include "plumewise/agents/runtime/tools/registry_tools.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/tools/command_tools.hpp"
#include "plumewise/agents/runtime/tools/file_tools.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::tools {
namespace {

using testing::ScratchDir;

/// A host that echoes its arguments, or fails for the tool named "broken".
class EchoHost : public config::HostToolProvider {
public:
    std::vector<config::HostToolSpec> tools() const override { return {}; }
    config::HostToolReply call(const std::string& name, const nlohmann::json& arguments) const override {
        if (name == "broken") return {true, "host is down"};
        return {false, name + " " + arguments.dump()};
    }
};

TEST(RegistryTools, ReadSkillReadsListedSkillsOnly) {
    const ScratchDir dir;
    dir.write("s/SKILL.md", "---\nname: s\n---\nbody\n");
    auto source = std::make_shared<skills::SkillDirSource>();
    const ReadSkillTool tool(source->load({dir.path()}), source);
    const ToolContext context = make_tool_context(dir.path(), {dir.path()});
    EXPECT_EQ(tool.execute({{"skill_name", "s"}}, context), (ToolOutput{"---\nname: s\n---\nbody\n", false}));
    EXPECT_EQ(tool.execute({{"skill_name", "x"}}, context),
              (ToolOutput{"failed to load skill: E_WENDLOOP_SKILL_PARSE_ERROR: skill 'x': skill not found", true}));
}

TEST(RegistryTools, HostToolsAnswerThroughTheirProvider) {
    auto host = std::make_shared<EchoHost>();
    const ToolContext context;
    const HostToolAdapter search({"search", std::nullopt, nlohmann::json{{"type", "object"}}}, host);
    EXPECT_EQ(search.execute(nlohmann::json::array({1}), context), (ToolOutput{"search [1]", false}));
    EXPECT_EQ(search.definition(), (chat::ToolDefinition{.function = {"search", std::nullopt, nlohmann::json{{"type", "object"}}}}));
    const HostToolAdapter broken({"broken", "d", {}}, host);
    EXPECT_EQ(broken.execute({}, context), (ToolOutput{"E_WENDLOOP_HOST_TOOL_EXEC_FAILED: host is down", true}));
}

TEST(RegistryTools, ArgumentsThatAreNoObjectGiveTheFirstMissingMessage) {
    const ScratchDir dir;
    const ToolContext context = make_tool_context(dir.path(), {dir.path()});
    const ReadFileTool read_file;
    const WriteFileTool write_file;
    const RunBashTool run_bash;
    const GitTool git;
    const ReadSkillTool read_skill({}, std::make_shared<skills::SkillDirSource>());
    const SpawnSubagentTool spawn({}, nullptr);
    const std::vector<std::pair<const Tool*, std::string>> cases = {
        {&read_file, "missing 'path' parameter"},         {&write_file, "missing 'path' parameter"},
        {&run_bash, "missing 'command' parameter"},       {&git, "missing 'args' parameter"},
        {&read_skill, "missing 'skill_name' parameter"}, {&spawn, "missing 'workdir' parameter"},
    };
    for (const auto& [tool, message] : cases) {
        try {
            tool->execute(nlohmann::json::array({"a", "b"}), context);
            ADD_FAILURE() << tool->name();
        } catch (const errors::LoopStepError& error) {
            EXPECT_EQ(error.kind(), errors::LoopStepError::Kind::ToolArguments);
            EXPECT_EQ(error.what(), message) << tool->name();
        }
    }
}

TEST(RegistryTools, DefinitionsWriteTheirSchemasWithSortedKeys) {
    const std::vector<std::pair<chat::ToolDefinition, std::string>> cases = {
        {ReadFileTool().definition(),
         R"({"properties":{"path":{"description":"Absolute or relative file path","type":"string"}},"required":["path"],"type":"object"})"},
        {WriteFileTool().definition(),
         R"({"properties":{"content":{"type":"string"},"path":{"type":"string"}},"required":["path","content"],"type":"object"})"},
        {RunBashTool().definition(),
         R"({"properties":{"command":{"type":"string"},"timeout_secs":{"type":"integer"}},"required":["command"],"type":"object"})"},
        {GitTool().definition(),
         R"({"properties":{"args":{"description":"Git subcommand and arguments","type":"string"}},"required":["args"],"type":"object"})"},
        {SpawnSubagentTool({}, nullptr).definition(),
         R"({"properties":{"max_iterations":{"type":"integer"},"prompt":{"type":"string"},"system_prompt":{"type":"string"},)"
         R"("tools_allowlist":{"items":{"type":"string"},"type":"array"},"workdir":{"type":"string"}},"required":["workdir","prompt"],"type":"object"})"},
    };
    for (const auto& [definition, schema] : cases) {
        EXPECT_EQ(definition.type, "function");
        EXPECT_EQ(definition.function.parameters.get().dump(), schema) << definition.function.name;
    }
    EXPECT_EQ(RunBashTool().definition().function.description, "Execute a shell command");
}

}  // namespace
}  // namespace plumewise::agents::runtime::tools
