/*
 * Checks how personas are read from JSON and how a run then takes its model and its tools from
 * them. One reader collects an active persona and a map of named ones, and take() hands both over
 * with a warning for what did not read. The two later tests need no reader: they fill personas in
 * directly and pass them to the functions that choose the model and filter the tools.
 */
#include "plumewise/agents/runtime/persona/agent_persona.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::runtime::persona {
namespace {

// Keeps an absent list ("-") apart from an empty one ("[]"), because no tools list allows
// everything while an empty one allows nothing. A list holding git becomes "[git;]".
std::string summary(const std::optional<AgentPersona>& persona) {
    if (!persona) return "none";
    auto list = [](const std::optional<std::vector<std::string>>& names) {
        if (!names) return std::string("-");
        std::string text = "[";
        for (const std::string& name : *names) text += name + ";";
        return text + "]";
    };
    return persona->name + "|" + persona->description + "|" + persona->prompt + "|" + list(persona->tools) + "|" +
           list(persona->disallowed_tools) + "|" + persona->model.value_or("-");
}

TEST(AgentPersona, ReadsTheObjectAndTheArrayForm) {
    struct Case {
        std::string text;
        std::string expected;  ///< the persona, or the warning
    };
    // The array form goes by position: name, description, prompt, tools, disallowed_tools, model.
    // The last three may be null or left off the end, but a seventh element is an error, whereas
    // an unknown key in the object form is ignored.
    const std::vector<Case> cases = {
        {R"({"name":"r","description":"d","prompt":"p","tools":["git"],"disallowed_tools":[],"model":"m","extra":1})",
         "r|d|p|[git;]|[]|m"},
        {R"(["r","d","p",["git"],[],"m"])", "r|d|p|[git;]|[]|m"},
        {R"(["r","d","p"])", "r|d|p|-|-|-"},
        {R"({"name":"r","description":"d","prompt":"p","tools":null,"model":null})", "r|d|p|-|-|-"},
        {R"({"name":"r","description":"d"})", "failed to deserialize session persona: missing field `prompt`"},
        {R"({"name":"r","name":"s","description":"d","prompt":"p"})", "failed to deserialize session persona: duplicate field `name`"},
        {R"({"name":"r","description":"d","prompt":"p","tools":"git"})",
         "failed to deserialize session persona: invalid type: string \"git\", expected a sequence"},
        {R"(["r","d","p",null,null,null,"x"])", "failed to deserialize session persona: invalid length 7"},
        {R"("r")", "failed to deserialize session persona: invalid type: string \"r\", expected struct AgentPersona"},
    };
    for (const Case& c : cases) {
        RunPersonasReader reader;
        // Passes the raw text, since a parsed nlohmann::json object holds one value per key and
        // could no longer show that name was repeated.
        reader.read_active(std::string_view(c.text));
        const RunPersonas personas = reader.take();
        if (personas.warnings.empty()) {
            EXPECT_EQ(summary(personas.active), c.expected) << c.text;
        } else {
            EXPECT_FALSE(personas.active) << c.text;
            ASSERT_EQ(personas.warnings.size(), 1U) << c.text;
            // Only the start of the warning is compared, so a case does not pin down what follows
            // the expected text.
            EXPECT_EQ(personas.warnings[0].substr(0, c.expected.size()), c.expected) << c.text;
        }
    }
}

TEST(AgentPersona, SkipsNamedAgentsThatDoNotRead) {
    RunPersonasReader reader;
    reader.read_active(nlohmann::json{{"name", "main"}, {"description", ""}, {"prompt", ""}});
    // The map key is the name given here, not the one inside the persona, so "good" ends up
    // holding a persona named "g".
    reader.read_named("good", nlohmann::json::array({"g", "d", "p"}));
    // Both description and prompt are missing; the warning names description, and the agent gets
    // no entry in the map.
    reader.read_named("bad", nlohmann::json{{"name", "b"}});
    const RunPersonas personas = reader.take();
    EXPECT_EQ(summary(personas.active), "main|||-|-|-");
    ASSERT_EQ(personas.named.size(), 1U);
    EXPECT_EQ(personas.named.at("good").name, "g");
    EXPECT_EQ(personas.warnings,
              std::vector<std::string>{"failed to deserialize session agent 'bad': missing field `description`"});
}

TEST(AgentPersona, OptionsModelBeatsThePersonas) {
    const AgentPersona with_model{.name = "r", .model = "persona-model"};
    EXPECT_EQ(persona_run_model("options-model", with_model), "options-model");
    EXPECT_EQ(persona_run_model(std::nullopt, with_model), "persona-model");
    // A persona without a model gives the same result as no persona at all.
    EXPECT_EQ(persona_run_model(std::nullopt, AgentPersona{}), std::nullopt);
    EXPECT_EQ(persona_run_model(std::nullopt, std::nullopt), std::nullopt);
}

TEST(AgentPersona, AllowsThenDeniesTools) {
    const std::vector<std::string> registry = {"read_file", "write_file", "run_bash", "git", "read_skill"};
    struct Case {
        std::optional<std::vector<std::string>> tools;
        std::optional<std::vector<std::string>> disallowed;
        std::vector<std::string> kept;
        std::vector<std::string> removed;
    };
    // The allow list is applied first, then the deny list, and removed follows that order. With
    // read_file both allowed and denied, the four other names come first and read_file last,
    // although it leads the registry. Matching is exact, so "Run_bash" leaves run_bash in place,
    // and a denied name that is not registered is not reported.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, registry, {}},
        {std::vector<std::string>{"read_file"}, std::vector<std::string>{"read_file"}, {},
         {"write_file", "run_bash", "git", "read_skill", "read_file"}},
        {std::vector<std::string>{}, std::nullopt, {}, registry},
        {std::nullopt, std::vector<std::string>{"git", "Run_bash", "nope"}, {"read_file", "write_file", "run_bash", "read_skill"},
         {"git"}},
        {std::vector<std::string>{"git", "read_file"}, std::vector<std::string>{"read_file"}, {"git"},
         {"write_file", "run_bash", "read_skill", "read_file"}},
    };
    for (const Case& c : cases) {
        // The policy edits this vector in place, so each case starts from a fresh copy.
        std::vector<std::string> tools = registry;
        const AgentPersona persona{.tools = c.tools, .disallowed_tools = c.disallowed};
        const std::vector<std::string> removed =
            apply_tool_policy(persona, tools, [](const std::string& name) { return std::string_view(name); });
        EXPECT_EQ(tools, c.kept);
        EXPECT_EQ(removed, c.removed);
    }
}

}  // namespace
}  // namespace plumewise::agents::runtime::persona
