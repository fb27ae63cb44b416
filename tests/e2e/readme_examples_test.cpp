// The README's examples, run as a reader would follow it: every `sh` block after the set-up
// section, in order, in one shell, in a scratch home. The peers the examples talk to stand on
// loopback (a git daemon for the repository, an embeddings endpoint, the judge's and the built-in
// agent's chat endpoint, a release host), the agent is the claude stand-in, and the few names
// that stand for the reader's own (the repository's address, the administrator's key, the port)
// are replaced by the table below before the shell sees them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/reserved_port.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scripted_model.hpp"
#include "plumewise/testing/source_tree.hpp"
#include "plumewise/testing/stand_in_agents.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "release_host.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

/// The body of every ```sh block after the heading `from`, in order.
std::string shell_examples(const std::string& readme, const std::string& from) {
    std::string script;
    bool started = false;
    bool inside = false;
    std::size_t start = 0;
    while (start < readme.size()) {
        std::size_t end = readme.find('\n', start);
        if (end == std::string::npos) end = readme.size();
        const std::string line = readme.substr(start, end - start);
        start = end + 1;
        if (!inside && line.rfind("## ", 0) == 0) started = started || line == from;
        if (!inside && line == "```sh") {
            inside = started;
            if (inside) script += "\n# --- " + std::to_string(script.size()) + "\n";
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            script += line + "\n";
        }
    }
    return script;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string chat_reply(const std::string& content) {
    return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}},
                          {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}}
        .dump();
}

class ReadmeExamples : public ::testing::Test {
protected:
    ReadmeExamples() {
        testing::GitRepo& reviewer = repos_.create("reviewer");
        reviewer.commit({{"SKILL.md", "---\nname: reviewer\ndescription: Reviews a diff for bugs.\n---\n# Reviewer\n"}});
        reviewer.tag("v1.0.0");

        // The trials of the eval run come first and in the suite's order: only the first (greet-ada)
        // uses the skill and writes the greeting.
        agents_.scenario("claude", "call " + agents_.record_folder("calls").string() +
                                       "\n@1 write greeting.txt Hello, Ada!\n"
                                       R"(@1 out {"type":"assistant","message":{"model":"m","content":[{"type":"tool_use","id":"t1","name":"Skill","input":{"skill":"greeter"}}]}})"
                                       "\n"
                                       R"(out {"type":"result","subtype":"success","is_error":false,"result":"done"})"
                                       "\n");
        for (int i = 0; i < 8; ++i) {
            judge_.enqueue(testing::ScriptedReply::json(chat_reply(
                R"({"criteria":[{"name":"friendly","reasoning":"It greets warmly.","answer":true}]})")));
        }
        optimizer_.enqueue(testing::fenced_json_reply(
            R"({"edits":[{"op":"append","content":"Always greet by name.\n","impact":1}]})"));
        optimizer_.enqueue(testing::fenced_json_reply(R"({"protected_region": "\nKeep it short.\n"})"));
        optimizer_.enqueue(testing::fenced_json_reply(R"({"strategy": "1. Greet by name."})"));

        fs::create_directories(state_file().parent_path());
        const nlohmann::json state = {{"format_version", 1},         {"issued_at", "2026-01-01T00:00:00Z"},
                                      {"expires_at", "2099-01-01T00:00:00Z"}, {"source", state_file().string()},
                                      {"subject", "team-a"},          {"allowed", "listed"},
                                      {"skills", nlohmann::json::array()}};
        std::ofstream(state_file(), std::ios::binary) << signer_.envelope(state.dump(), "team-2026");
        // The release host offers the running version, so the update finds nothing newer.
        const std::string version = lines_of(run_plumewise(home_, {"--version"}).out).at(0).substr(10);
        std::ofstream(release_.root() / "latest.json") << nlohmann::json{{"version", version}}.dump();
        fs::create_directories(bin());
        fs::create_symlink(plumewise_binary(), bin() / "plumewise");
    }

    fs::path bin() const { return home_.home() / "plumewise-bin"; }

    fs::path state_file() const { return home_.home() / "org" / "state.dsse"; }

    /// The examples with the reader's own names replaced by this test's peers.
    std::string script() const {
        std::string script = shell_examples(testing::read_file(testing::source_file("README.md")), "## Quick start");
        const std::string port = std::to_string(port_);
        const std::vector<std::pair<std::string, std::string>> replacements = {
            {"https://git.example.com/team/reviewer.git", daemon_.url("reviewer")},
            // The embeddings endpoint is written with its trailing slash, the judge's without.
            {"https://api.openai.com/v1/", embeddings_.base_url() + "/"},
            {"https://api.openai.com/v1", judge_.base_url()},
            {"/srv/skills/state.dsse", state_file().string()},
            {"PUBLIC-KEY-BASE64", signer_.public_key_base64()},
            {"sk-your-judge-key", "judge-test-key"},
            {"--port 8080", "--port " + port},
            {"127.0.0.1:8080", "127.0.0.1:" + port},
        };
        for (const auto& [from, to] : replacements) {
            EXPECT_NE(script.find(from), std::string::npos) << "the README no longer says " << from;
            replace_all(script, from, to);
        }
        // No hashed command paths: once installed, `plumewise` is the copy in ~/.local/bin.
        return "set -euo pipefail +h\nset -x\n" + script;
    }

    testing::Environment environment() const {
        testing::Environment env = home_.environment();
        // The self-installed copy comes first once there is one, as it would on the reader's PATH.
        env["PATH"] = (home_.home() / ".local/bin").string() + ":" + bin().string() + ":" + agents_.bin().string() + ":" +
                      env["PATH"];
        env["FAKE_AGENT_SCENARIO"] = agents_.scenario_variable();
        env["OPENAI_API_KEY"] = "test-key";
        env["TARNEX_LLM_URL"] = optimizer_.base_url() + "/";
        env["TARNEX_SESSIONS_DIR"] = (home_.home() / "sessions").string();
        env["PLUMEWISE_CACHE_DIR"] = (home_.home() / "cache").string();
        env["PLUMEWISE_MANAGED_TIMER"] = "off";
        env["PLUMEWISE_INSTALL_ALLOW_SUDO"] = "1";
        env["PLUMEWISE_INSTALLER_BASE_URL"] = release_.base_url();
        env["SSL_CERT_FILE"] = release_.cert_file().string();
        return env;
    }

    testing::ScratchHome home_;
    testing::GitRepos repos_;
    testing::GitDaemon daemon_{repos_};
    testing::StandInAgents agents_{{"claude"}};
    FakeEmbeddingsProcess embeddings_;
    testing::ScriptedModel judge_;
    testing::ScriptedModel optimizer_;
    testing::Ed25519TestSigner signer_;
    ReleaseHost release_;
    int port_ = testing::reserved_port();
};

TEST_F(ReadmeExamples, RunAsWritten) {
    const testing::ProgramResult result = testing::run_program(
        {.argv = {"bash", "-c", script()}, .env = environment(), .cwd = home_.home(), .time_limit = std::chrono::minutes(4)});
    ASSERT_EQ(result.exit_code, 0) << result.err << "\n--- stdout:\n" << result.out;
    for (const char* seen : {"Successfully added skill: reviewer (v1.0.0)", "Installed bundle demo@1.0.0",
                             "Eval run complete for agent 'claude': 2/2 passed", "friendly                        1.00",
                             "Run complete. Best skill: ", "{\"status\":\"ok\"", "is up to date (stable)",
                             "plumewise uninstalled"}) {
        EXPECT_NE(result.out.find(seen), std::string::npos) << seen << " not in:\n" << result.out;
    }
    EXPECT_TRUE(fs::exists(home_.home() / "demo/skills/greeter/scorecard.html"));
    ASSERT_FALSE(judge_.requests().empty());
    for (const auto& request : judge_.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer judge-test-key") << "the judge's key is the one the README names";
    }
}

}  // namespace
}  // namespace plumewise::e2e
