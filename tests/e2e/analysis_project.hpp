#pragma once

// A project whose skill index the analysis commands read: rows written through the index store
// with chosen vectors, or filled by `index rebuild` from the fake embeddings endpoint.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/core/index/vector_index.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {

class AnalysisProject {
public:
    /// The embedding settings point at `base_url`; nothing is embedded unless a test rebuilds.
    explicit AnalysisProject(const std::string& base_url = "http://127.0.0.1:9/v1") {
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                    "[tool.plumewise.embedding]\nopenai_base_url = \"" + base_url + "\"\n"
                                    "embedding_model = \"test-model\"\n");
        env_["OPENAI_API_KEY"] = "sk-e2e";
    }

    std::filesystem::path folder(const std::string& id) const { return root_ / "skills" / id; }

    /// A skill folder with its SKILL.md, for `index rebuild` or for a row to point at.
    void add_skill(const std::string& id, const std::string& description) const {
        write(std::filesystem::path("skills") / id / "SKILL.md",
              "---\nname: " + id + "\ndescription: " + description + "\n---\nBody\n");
    }

    /// A skill folder and its row with the given embedding, written through the store.
    void add_row(const std::string& id, std::vector<float> embedding) const {
        add_skill(id, "chosen vector");
        core::index::VectorIndex(root_ / "skills/.plumewise/index.db")
            .upsert(id, folder(id), {{"name", "Skill " + id}}, std::move(embedding), "hash-" + id);
    }

    void set_modified(const std::string& id, std::chrono::system_clock::time_point when) const {
        std::filesystem::last_write_time(folder(id), std::chrono::file_clock::from_sys(when));
    }

    testing::ProgramResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = root_});
    }

    testing::Environment& environment() { return env_; }

private:
    void write(const std::filesystem::path& relative, const std::string& content) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    testing::ScratchHome home_;
    std::filesystem::path root_ = home_.home() / "project";
    testing::Environment env_ = home_.environment();
};

/// Three rows whose pairwise similarities are 0.99 (alpha, beta), 0.95 (alpha, gamma) and 0.90
/// (beta, gamma), from the Cholesky factor of those cosines.
inline void add_graded_rows(const AnalysisProject& project) {
    const double beta_y = std::sqrt(1 - 0.99 * 0.99);
    const double gamma_y = (0.90 - 0.99 * 0.95) / beta_y;
    const double gamma_z = std::sqrt(1 - 0.95 * 0.95 - gamma_y * gamma_y);
    project.add_row("alpha", {1, 0, 0});
    project.add_row("beta", {0.99F, static_cast<float>(beta_y), 0});
    project.add_row("gamma", {0.95F, static_cast<float>(gamma_y), static_cast<float>(gamma_z)});
}

}  // namespace plumewise::e2e
