/*
 * Checks how a run's settings are put together from environment variables, the work folder, the
 * caller's arguments and personas. The variables come from a snapshot built in each test, which
 * AgentConfig::from_env gets in place of the process's own environment. For the model, the
 * caller's choice beats a persona's, a persona's beats the environment's, and the default comes
 * last; the persona takes part only once apply_personas is called on the finished config. Bad
 * values fall back to defaults without an error, while a missing API key throws.
 */
#include "plumewise/agents/runtime/config/agent_config.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::config {
namespace {

using Variables = std::map<std::string, std::string>;

// Takes the variables by value so that it can add a key without touching the caller's map.
AgentConfig configure(Variables variables, const std::filesystem::path& workdir, bool stream = false,
                      const std::optional<std::string>& model = std::nullopt) {
    // from_env throws when it finds no key. emplace leaves an entry that is already there alone,
    // so a test may pass its own.
    variables.emplace("OPENAI_API_KEY", "sk-test");
    return AgentConfig::from_env(foundation::platform::EnvironmentSnapshot{.variables = variables}, workdir, stream, model);
}

TEST(AgentConfig, DefaultsWithOnlyAKey) {
    const testing::ScratchDir workdir;
    const AgentConfig config = configure({}, workdir.path());
    EXPECT_EQ(config.model, "gpt-4o");
    EXPECT_EQ(config.base_url, "https://api.openai.com/v1");
    EXPECT_EQ(config.api_key, "sk-test");
    EXPECT_EQ(config.max_iterations, 10U);
    EXPECT_EQ(config.max_subagent_depth, 2U);
    EXPECT_EQ(config.context_budget_tokens, 12000U);
    EXPECT_EQ(config.request_timeout_secs, 60U);
    EXPECT_EQ(config.connect_timeout_secs, 10U);
    EXPECT_FALSE(config.stream);
    EXPECT_FALSE(config.harness_snapshot);
    EXPECT_FALSE(config.instructions_file);
    // The scratch folder is empty, so there is no skills folder to find.
    EXPECT_TRUE(config.skills_dirs.empty());
    // With nothing else configured, the work folder is the one allowed root.
    EXPECT_EQ(config.allowed_roots, std::vector<std::filesystem::path>{workdir.path()});
    EXPECT_EQ(config.workdir, workdir.path());
    EXPECT_FALSE(config.persona);
    EXPECT_FALSE(config.host_tools);
}

TEST(AgentConfig, ReadsTheVariablesAndFallsBackOnBadValues) {
    const testing::ScratchDir workdir;
    struct Case {
        Variables variables;
        // Gives the setting as text, so that flags, numbers and strings fit in one table.
        std::function<std::string(const AgentConfig&)> field;
        std::string expected;
    };
    // `TRUE` and `1` turn streaming on. The value is not trimmed, so `true ` with its trailing
    // space leaves it off, as `yes` does.
    auto stream = [](const AgentConfig& c) { return std::string(c.stream ? "on" : "off"); };
    // A leading plus is accepted, but the rest must be digits to the end. The range is that of an
    // unsigned 32-bit number: 4294967295 is kept, and one more gives the default 10 rather than
    // the largest value.
    auto iterations = [](const AgentConfig& c) { return std::to_string(c.max_iterations); };
    // 0 is a real value here and not a sign for "unset". A leading space makes the text invalid,
    // so ` 1` gives the default 2.
    auto depth = [](const AgentConfig& c) { return std::to_string(c.max_subagent_depth); };
    // This setting has the full unsigned 64-bit range: 2^64 - 1 is kept, and 2^64 falls back to
    // 12000.
    auto budget = [](const AgentConfig& c) { return std::to_string(c.context_budget_tokens); };
    // An empty model name that is set is taken as it is, unlike an empty number, which falls back.
    auto model = [](const AgentConfig& c) { return c.model; };
    // The address keeps its trailing slash. The byte 0xFF is not valid UTF-8, so that value is
    // passed over for the default.
    auto url = [](const AgentConfig& c) { return c.base_url; };
    const std::vector<Case> cases = {
        {{{"TARNEX_STREAM", "TRUE"}}, stream, "on"},
        {{{"TARNEX_STREAM", "1"}}, stream, "on"},
        {{{"TARNEX_STREAM", "yes"}}, stream, "off"},
        {{{"TARNEX_STREAM", "0"}}, stream, "off"},
        {{{"TARNEX_STREAM", "true "}}, stream, "off"},
        {{}, stream, "off"},
        {{{"TARNEX_MAX_ITERATIONS", "+5"}}, iterations, "5"},
        {{{"TARNEX_MAX_ITERATIONS", "-1"}}, iterations, "10"},
        {{{"TARNEX_MAX_ITERATIONS", "5x"}}, iterations, "10"},
        {{{"TARNEX_MAX_ITERATIONS", ""}}, iterations, "10"},
        {{{"TARNEX_MAX_ITERATIONS", "+"}}, iterations, "10"},
        {{{"TARNEX_MAX_ITERATIONS", "4294967295"}}, iterations, "4294967295"},
        {{{"TARNEX_MAX_ITERATIONS", "4294967296"}}, iterations, "10"},
        {{{"TARNEX_MAX_SUBAGENT_DEPTH", "0"}}, depth, "0"},
        {{{"TARNEX_MAX_SUBAGENT_DEPTH", " 1"}}, depth, "2"},
        {{{"TARNEX_CONTEXT_BUDGET_TOKENS", "0"}}, budget, "0"},
        {{{"TARNEX_CONTEXT_BUDGET_TOKENS", "18446744073709551615"}}, budget, "18446744073709551615"},
        {{{"TARNEX_CONTEXT_BUDGET_TOKENS", "18446744073709551616"}}, budget, "12000"},
        {{{"TARNEX_MODEL", "small"}}, model, "small"},
        {{{"TARNEX_MODEL", ""}}, model, ""},
        {{{"TARNEX_LLM_URL", "http://127.0.0.1:9/v1/"}}, url, "http://127.0.0.1:9/v1/"},
        {{{"TARNEX_LLM_URL", "\xff"}}, url, "https://api.openai.com/v1"},
    };
    for (const Case& c : cases) {
        // Each case sets at most one variable, so the first entry names it. The empty map is
        // handled apart because its begin() must not be dereferenced.
        const std::string label = c.variables.empty() ? "unset" : c.variables.begin()->first + "=" + c.variables.begin()->second;
        EXPECT_EQ(c.field(configure(c.variables, workdir.path())), c.expected) << label;
    }
}

TEST(AgentConfig, CallersRequestWins) {
    const testing::ScratchDir workdir;
    // The caller's true stands against `no` in the environment. The table above shows the other
    // direction: `TRUE` in the environment turns streaming on although the caller passes false, so
    // either side can switch it on.
    const AgentConfig config = configure({{"TARNEX_STREAM", "no"}, {"TARNEX_MODEL", "env-model"}}, workdir.path(), true,
                                         "caller-model");
    EXPECT_TRUE(config.stream);
    EXPECT_EQ(config.model, "caller-model");
}

TEST(AgentConfig, FindsTheInstructionsFileAndSkillFolders) {
    const testing::ScratchDir both;
    both.write("AGENTS.md", "a");
    both.write("CLAUDE.md", "c");
    both.write(".tarnex/skills/s/SKILL.md", "x");
    const testing::ScratchDir claude_only;
    claude_only.write("CLAUDE.md", "c");
    const testing::ScratchDir extra;

    // With both files there, AGENTS.md wins over CLAUDE.md. The skill folders are listed in order,
    // the work folder's own before the one from the variable, and each is the folder that holds
    // the skills, not a single skill's.
    const AgentConfig first = configure({{"TARNEX_SKILLS_DIR", extra.path().string()}}, both.path());
    EXPECT_EQ(first.instructions_file, both.path() / "AGENTS.md");
    EXPECT_EQ(first.skills_dirs, (std::vector<std::filesystem::path>{both.path() / ".tarnex" / "skills", extra.path()}));

    // A folder that does not exist is left out without an error, and this work folder has no
    // skills of its own, so the list ends up empty.
    const AgentConfig second = configure({{"TARNEX_SKILLS_DIR", (extra.path() / "missing").string()}}, claude_only.path());
    EXPECT_EQ(second.instructions_file, claude_only.path() / "CLAUDE.md");
    EXPECT_TRUE(second.skills_dirs.empty());

    // `extra` serves as the work folder here because nothing was written into it.
    const AgentConfig neither = configure({}, extra.path());
    EXPECT_FALSE(neither.instructions_file);
}

TEST(AgentConfig, TakesTheFirstNonEmptyKeyOrReportsTheNamesChecked) {
    const testing::ScratchDir workdir;
    // An empty key counts as not set, so the search goes on to the next name.
    const foundation::platform::EnvironmentSnapshot later_key{.variables = {{"OPENAI_API_KEY", ""}, {"TARNEX_API_KEY", "tk"}}};
    EXPECT_EQ(AgentConfig::from_env(later_key, workdir.path(), false, std::nullopt).api_key, "tk");
    try {
        // Calls from_env directly, since configure would add a key.
        AgentConfig::from_env(foundation::platform::EnvironmentSnapshot{}, workdir.path(), false, std::nullopt);
        FAIL() << "a configuration without a key";
    } catch (const errors::WendloopError& error) {
        EXPECT_EQ(error.kind(), errors::WendloopError::Kind::NoApiKey);
        // The message lists the names in the order in which they are tried.
        EXPECT_STREQ(error.what(), "E_WENDLOOP_NO_API_KEY: API key not found (checked: OPENAI_API_KEY, TARNEX_API_KEY)");
    }
}

TEST(AgentConfig, ThePersonasModelOnlyFillsInForTheOptions) {
    const testing::ScratchDir workdir;
    persona::RunPersonas personas;
    persona::RunPersonasReader reader;
    // The active persona is given as an object and brings a model of its own.
    reader.read_active(nlohmann::json{{"name", "r"}, {"description", "d"}, {"prompt", "p"}, {"model", "persona-model"}});
    // The named persona comes as an array, whose first entry is its name. `helper` is the key it
    // is looked up by, which need not match the name `h`.
    reader.read_named("helper", nlohmann::json::array({"h", "d", "p"}));
    personas = reader.take();

    AgentConfig without_options = configure({{"TARNEX_MODEL", "env"}}, workdir.path());
    // nullopt says that the caller chose no model, so the persona's replaces the one from the
    // environment.
    without_options.apply_personas(personas, std::nullopt);
    EXPECT_EQ(without_options.model, "persona-model");
    EXPECT_EQ(without_options.persona->name, "r");
    EXPECT_EQ(without_options.personas.at("helper").name, "h");

    AgentConfig with_options = configure({}, workdir.path(), false, "options-model");
    // The caller's model has to be passed again: config.model holds just the result and does not
    // tell whether it came from the caller or from the environment.
    with_options.apply_personas(personas, "options-model");
    EXPECT_EQ(with_options.model, "options-model");
}

}  // namespace
}  // namespace plumewise::agents::runtime::config
