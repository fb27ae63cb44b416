#pragma once

// A scratch user for the apply run's steps: a data folder, a home with agent folders, a file
// source whose signed state and skill archives lie side by side, and the ApplyInput over them.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/foundation/http/web_url.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed::test {

using Files = std::map<std::string, std::string>;

inline Files skill_files(const std::string& id, const std::string& body = "Does things.") {
    return {{"SKILL.md", "---\nname: " + id + "\ndescription: A skill.\n---\n" + body + "\n"}};
}

class ApplyFixture {
public:
    ApplyFixture() { std::filesystem::create_directories(source_dir()); }

    std::filesystem::path home() const { return scratch_.path() / "home"; }
    std::filesystem::path data() const { return scratch_.path() / "data"; }
    std::filesystem::path source_dir() const { return scratch_.path() / "source"; }
    std::filesystem::path state_file() const { return source_dir() / "state.dsse"; }
    std::filesystem::path claude_skills() const { return home() / ".claude" / "skills"; }

    /// `files` laid out as a folder (made once per call) and its content digest.
    std::string digest_of(const Files& files) const {
        const std::filesystem::path folder = write_tree("tree-" + std::to_string(trees_++), files);
        return model::content_digest_v2(folder);
    }
    /// `files` as a folder below the scratch folder, or at `folder` when it is absolute.
    std::filesystem::path write_tree(const std::filesystem::path& folder, const Files& files) const {
        const std::filesystem::path root = folder.is_absolute() ? folder : scratch_.path() / folder;
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories((root / name).parent_path());
            std::ofstream(root / name, std::ios::binary) << content;
        }
        return root;
    }
    /// A ZIP of the skill `id` beside the state file, and the state's entry for it.
    nlohmann::json artifact(const std::string& id, const Files& files, const std::string& name = "") const {
        const std::string archive = (name.empty() ? id : name) + ".zip";
        testing::write_zip_of_files(source_dir() / archive, files);
        return {{"id", id}, {"digest", digest_of(files)}, {"artifact", archive}};
    }

    /// A state of this file source for team-a, issued 2026-01-01, with `members` merged in.
    nlohmann::json payload(const nlohmann::json& members = nlohmann::json::object()) const {
        nlohmann::json payload = {{"format_version", 1},
                                  {"issued_at", "2026-01-01T00:00:00Z"},
                                  {"expires_at", "2027-01-01T00:00:00Z"},
                                  {"source", state_file().string()},
                                  {"subject", "team-a"},
                                  {"allowed", "listed"},
                                  {"skills", nlohmann::json::array()}};
        if (members.is_object()) payload.update(members);
        return payload;
    }
    std::string envelope(const nlohmann::json& payload) const { return signer_.envelope(payload.dump(), "k1"); }
    void publish(const nlohmann::json& payload) const { std::ofstream(state_file(), std::ios::binary) << envelope(payload); }

    ApplyInput input() const {
        ApplyInput input;
        input.data_dir = data();
        input.source = ManagedSource{state_file()};
        input.keys = validate_pinned_keys({{.id = "k1", .public_key = signer_.public_key_base64()}});
        input.home = home();
        input.now = time::parse_rfc3339("2026-06-01T00:00:00Z");
        input.build_clients = [] { return build_managed_clients(); };
        return input;
    }
    /// The input of a whole run: one agent, claude, reading ~/.claude/skills, whose hook install
    /// writes a marker file (and tells whether it was new).
    ApplyInput run_input() const {
        ApplyInput input = this->input();
        std::filesystem::create_directories(home() / ".claude");
        input.agent_folders.present_keys = [](const std::filesystem::path& home) {
            return std::filesystem::exists(home / ".claude") ? std::vector<std::string>{"claude"} : std::vector<std::string>{};
        };
        input.agent_folders.candidates = [](const std::set<std::string, std::less<>>& selected) {
            std::vector<AgentFolderCandidate> rows;
            if (selected.contains("claude")) rows.push_back({.key = "claude", .folders = {".claude/skills"}});
            return rows;
        };
        input.session_hook_probe = {.program = "/opt/plumewise", .check = [](std::string_view, std::string_view) { return false; }};
        input.session_hooks.agents = {{.key = "claude", .hook_id = "plumewise-managed-claude", .installable = true,
                                       .approval_notice = "review the hook"}};
        input.session_hooks.install = [](const std::filesystem::path& home, std::string_view, const std::filesystem::path&) {
            const std::filesystem::path marker = home / ".claude" / "hook-installed";
            if (std::filesystem::exists(marker)) return false;
            std::ofstream(marker) << "yes";
            return true;
        };
        input.session_hooks.remove = [](const std::filesystem::path&, std::string_view) { return false; };
        return input;
    }
    std::vector<AgentTarget> claude_target() const { return {{.folder = claude_skills(), .keys = {"claude"}}}; }

    const testing::Ed25519TestSigner& signer() const { return signer_; }
    const testing::ScratchDir& scratch() const { return scratch_; }

private:
    testing::ScratchDir scratch_;
    testing::Ed25519TestSigner signer_;
    mutable int trees_ = 0;
};

}  // namespace plumewise::core::managed::test
