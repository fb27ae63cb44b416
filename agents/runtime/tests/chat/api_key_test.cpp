/*
 * Checks which environment variable supplies the model's API key: a preferred name goes first,
 * then OPENAI_API_KEY, then TARNEX_API_KEY.
 */
#include "plumewise/agents/runtime/chat/api_key.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"

namespace plumewise::agents::runtime::chat {
namespace {

// Folds both results into one string, the key found or the error's text, so that a single table
// can expect either.
std::string outcome(const std::map<std::string, std::string>& variables, const std::optional<std::string>& preferred) {
    try {
        return resolve_llm_api_key(foundation::platform::EnvironmentSnapshot{.variables = variables}, preferred);
    } catch (const VessoyError& error) {
        return error.what();
    }
}

TEST(ApiKeyLookup, TakesTheFirstUsableVariable) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> preferred;
        std::string expected;
    };
    // An empty value and one that is not UTF-8 (the lone byte 0xFF) are passed over like a missing
    // variable. When nothing is left, the error lists the names in the order they were tried, with
    // the preferred one included only if it was given.
    const std::vector<Case> cases = {
        {{{"OPENAI_API_KEY", "o"}, {"TARNEX_API_KEY", "t"}}, std::nullopt, "o"},
        {{{"OPENAI_API_KEY", ""}, {"TARNEX_API_KEY", "t"}}, std::nullopt, "t"},
        {{{"OPENAI_API_KEY", "\xff"}, {"TARNEX_API_KEY", "t"}}, std::nullopt, "t"},
        {{}, std::nullopt, "E_VESSOY_NO_API_KEY: API key not found (checked: OPENAI_API_KEY, TARNEX_API_KEY)"},
        {{{"JUDGE_KEY", "j"}, {"OPENAI_API_KEY", "o"}}, "JUDGE_KEY", "j"},
        {{{"OPENAI_API_KEY", "o"}}, "JUDGE_KEY", "o"},
        {{}, "JUDGE_KEY", "E_VESSOY_NO_API_KEY: API key not found (checked: JUDGE_KEY, OPENAI_API_KEY, TARNEX_API_KEY)"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.variables, c.preferred), c.expected) << c.expected;
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
