/*
 * Checks how the system prompt is put together from a config and a list of skills. A fixed
 * sentence is present in each expected text; a persona prompt goes before it, and instructions or
 * skills go after it, set apart by a blank line. The second test covers the failing path, where an
 * instructions file that cannot be read stops the build with an error.
 */
#include "plumewise/agents/runtime/prompt/system_prompt.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::prompt {
namespace {

using testing::ScratchDir;

const std::string kSentence = "You are a helpful AI agent. Complete the requested task carefully and accurately.";

TEST(SystemPrompt, JoinsPersonaSentenceInstructionsAndSkills) {
    const ScratchDir dir;
    dir.write("AGENTS.md", "Use tabs.\n");
    const std::vector<skills::SkillEntry> two_skills = {{"alpha", "first", "a/SKILL.md"}, {"beta", "", "b/SKILL.md"}};
    // A skill without a description keeps its colon and space, as beta shows, and the block ends
    // without a newline. The skill paths do not appear in it.
    const std::string skills_block =
        "## Available Skills\n\nUse the `read_skill` tool with one of the following names to load a skill's "
        "instructions:\n\n- `alpha`: first\n- `beta`: ";
    struct Case {
        std::string name;
        std::optional<persona::AgentPersona> persona;
        std::optional<std::filesystem::path> instructions;
        std::vector<skills::SkillEntry> skills;
        std::string expected;
    };
    // A persona with an empty prompt adds no leading blank line. The instructions text keeps its
    // own final newline.
    const std::vector<Case> cases = {
        {"alone", std::nullopt, std::nullopt, {}, kSentence},
        {"persona first", persona::AgentPersona{.prompt = "You review code."}, std::nullopt, {}, "You review code.\n\n" + kSentence},
        {"empty persona prompt", persona::AgentPersona{.name = "quiet"}, std::nullopt, {}, kSentence},
        {"instructions", std::nullopt, dir.path() / "AGENTS.md", {}, kSentence + "\n\nUse tabs.\n"},
        {"skills", std::nullopt, std::nullopt, two_skills, kSentence + "\n\n" + skills_block},
    };
    for (const Case& c : cases) {
        config::AgentConfig config;
        config.persona = c.persona;
        config.instructions_file = c.instructions;
        EXPECT_EQ(build_system_prompt(config, c.skills), c.expected) << c.name;
    }
}

TEST(SystemPrompt, AnUnreadableInstructionsFileFailsTheRun) {
    const ScratchDir dir;
    // A folder under the file's name exists but cannot be read as text, which gives this error
    // whatever permissions the user has.
    std::filesystem::create_directory(dir.path() / "AGENTS.md");
    config::AgentConfig config;
    config.instructions_file = dir.path() / "AGENTS.md";
    try {
        build_system_prompt(config, {});
        FAIL() << "a folder was read as instructions";
    } catch (const errors::WendloopError& error) {
        EXPECT_EQ(error.kind(), errors::WendloopError::Kind::AgentsMdRead);
        EXPECT_STREQ(error.what(), "E_WENDLOOP_AGENTS_MD_READ: failed to read AGENTS.md: Is a directory");
    }
}

}  // namespace
}  // namespace plumewise::agents::runtime::prompt
