/*
 * Prepares an environment in which a program finds scripted replies instead of a live model, and a
 * scenario-driven claude first on its PATH. The constructor installs the base scenario;
 * target_runs_first() and hold_first_target_trial() set it again with extra lines in front.
 * environment() then adds the variables that point at both to those of the scratch home.
 */
#include "plumewise/testing/optimization_stand_ins.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace plumewise::testing {

ScriptedReply fenced_json_reply(const std::string& json_text) {
    const nlohmann::json message = {{"role", "assistant"}, {"content", "```json\n" + json_text + "\n```"}};
    return ScriptedReply::json(
        nlohmann::json{{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}}.dump());
}

void enqueue_no_edit_run(ScriptedModel& model) {
    for (const char* reply : {R"({"edits": []})", R"({"protected_region": "\nR\n"})", R"({"strategy": "S"})"}) {
        model.enqueue(fenced_json_reply(reply));
    }
}

namespace {

std::string target_scenario(std::string_view skill_name) {
    return "stdin all\nif-contains .claude/skills/" + std::string(skill_name) + "/SKILL.md " +
           std::string(kWriteOutLine) +
           "\nwrite out.txt yes\nend-if\n"
           R"(out {"type":"result","subtype":"success","is_error":false,"result":"done"})"
           "\n";
}

}  // namespace

OptimizationStandIns::OptimizationStandIns(std::string_view skill_name)
    : skill_name_(skill_name), agents_({"claude"}) {
    agents_.scenario("claude", target_scenario(skill_name_));
}

void OptimizationStandIns::target_runs_first(const std::string& lines) const {
    agents_.scenario("claude", lines + target_scenario(skill_name_));
}

void OptimizationStandIns::hold_first_target_trial(const std::filesystem::path& calls,
                                                   const std::filesystem::path& pid_file) const {
    target_runs_first("call " + calls.string() + "\n@1 grandchild 60000 " + pid_file.string() + "\n@1 sleep 60000\n");
}

Environment OptimizationStandIns::variables(const std::filesystem::path& sessions) const {
    const char* path = std::getenv("PATH");
    // The agents' folder comes first so that its claude is found before an installed one. Without
    // a PATH no colon is added, since an empty entry would mean the current folder.
    return {{"PATH", agents_.bin().string() + (path ? ":" + std::string(path) : std::string())},
            {"FAKE_AGENT_SCENARIO", agents_.scenario_variable()},
            {"OPENAI_API_KEY", "test-key"},
            {"TARNEX_LLM_URL", model_.base_url() + "/"},
            {"TARNEX_SESSIONS_DIR", sessions.string()}};
}

Environment OptimizationStandIns::environment(const ScratchHome& home) const {
    Environment env = home.environment();
    // Assigning rather than inserting lets these values win over the scratch home's under the same
    // names.
    for (auto& [name, value] : variables(home.home() / "sessions")) env[name] = value;
    return env;
}

}  // namespace plumewise::testing
