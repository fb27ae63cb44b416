#pragma once

// The repositories a served project declares, and a git marketplace to declare: its catalogue and
// one skill folder per listed skill.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/testing/git_repos.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {

/// One `[[tool.plumewise.repositories]]` entry whose connection is `key` = `value`.
inline std::string repository_entry(const std::string& name, const std::string& type, const std::string& key,
                                    const std::string& value, int priority) {
    return "[[tool.plumewise.repositories]]\nname = \"" + name + "\"\ntype = \"" + type + "\"\n" + key + " = \"" +
           value + "\"\npriority = " + std::to_string(priority) + "\n";
}

/// Commits a marketplace.json that lists each skill (name, version) from a folder of its name.
inline void commit_marketplace(testing::GitRepo& repo, const std::vector<std::pair<std::string, std::string>>& skills) {
    std::map<std::string, std::string> files;
    std::string listed;
    for (const auto& [name, version] : skills) {
        files[name + "/SKILL.md"] = skill_md(name, version);
        listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
    }
    files["marketplace.json"] = R"({"name": "m", "plugins": [{"name": "p", "skills": [)" + listed + "]}]}";
    repo.commit(files);
}

}  // namespace plumewise::e2e
