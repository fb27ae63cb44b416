#pragma once

// A scratch eval project for the eval commands: a skill project with a suite, the stand-in agent
// programs first on PATH, and the built program run from inside the project.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/stand_in_agents.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {

/// A claude stream that ends in a successful result, as the stand-in's scenario lines.
inline const std::string kClaudeSuccess =
    "out {\"type\":\"system\",\"subtype\":\"init\",\"version\":\"2.1.0\"}\n"
    "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}\n";

class EvalProject {
public:
    explicit EvalProject(const std::vector<std::string>& agents = {"claude"}) : agents_(agents) {
        std::filesystem::create_directories(root());
    }

    std::filesystem::path root() const { return home_.home() / "proj"; }
    const testing::ScratchHome& home() const { return home_; }
    const testing::StandInAgents& agents() const { return agents_; }

    std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
        const std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    /// skill-project.toml with `[metadata]` (when `id` is not empty) and the eval table's `lines`
    /// after `prompts = "prompts.csv"`; prompts.csv with `cases` after its header.
    void suite(const std::string& cases, const std::string& lines = "", const std::string& id = "deploy") const {
        std::string manifest = id.empty() ? "[dependencies]\n" : "[metadata]\nid = \"" + id + "\"\n";
        write("skill-project.toml", manifest + "\n[tool.plumewise.eval]\nprompts = \"prompts.csv\"\n" + lines);
        write("prompts.csv", "id,prompt,should_trigger,tags\n" + cases);
    }

    /// The project's own skill "deploy" (a folded description, metadata, a reference and a script),
    /// an empty checks.toml and the suite of `cases`, for isolated runs.
    void skill_suite(const std::string& cases) const {
        write("SKILL.md", "---\nname: deploy\ndescription: >\n  Deploys the site\n  in one step.\nmetadata:\n  team: web\n"
                          "---\nRun make deploy, as references/steps.md says.\n");
        write("references/steps.md", "1. make deploy\n");
        write("scripts/deploy.sh", "make deploy\n");
        write("checks.toml", "");
        suite(cases, "checks = \"checks.toml\"\n");
    }

    testing::Environment environment() const {
        testing::Environment env = home_.environment();
        env["PATH"] = agents_.bin().string() + ":" + env["PATH"];
        env["FAKE_AGENT_SCENARIO"] = agents_.scenario_variable();
        // Never a public endpoint, whatever a test forgets.
        env["TARNEX_LLM_URL"] = "http://127.0.0.1:9/v1";
        return env;
    }

    testing::ProgramResult run(std::vector<std::string> args, testing::Environment env = {}, bool peak_memory = false) const {
        if (env.empty()) env = environment();
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = std::move(env), .cwd = root(), .peak_memory = peak_memory});
    }

    /// The one run folder under `output` (relative to the project).
    std::filesystem::path only_run(const std::string& output = "out") const {
        std::vector<std::filesystem::path> runs;
        for (const auto& entry : std::filesystem::directory_iterator(root() / output)) runs.push_back(entry.path());
        return runs.size() == 1 ? runs.front() : std::filesystem::path();
    }

private:
    testing::ScratchHome home_;
    testing::StandInAgents agents_;
};

}  // namespace plumewise::e2e
