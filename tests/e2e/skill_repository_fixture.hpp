#pragma once

// The files of a skill repository shaped like the public ones: forty skills under skills/, each
// with its references and scripts; a router skill whose documents are sub-skills kept as
// references/<area>/<name>/SKILL.md, one of them named like a skill beside it; two plugins that
// both ship a skill of one name; a description in Chinese; and one that names its reference file
// in a Markdown code span. Relative path -> content, for GitRepo::commit or a folder on disk.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "project_files.hpp"

namespace plumewise::e2e {

using RepositoryFiles = std::map<std::string, std::string>;

/// The router skill, whose folder sorts before every other one.
inline const std::string kRouterSkill = "aaa-router";
/// The router's sub-skill that shares its name with a skill installed beside the router.
inline const std::string kSharedSubSkillName = "call-api";
/// The skill the two plugins both ship.
inline const std::string kPluginSkillName = "review";

/// The forty names of the skills under skills/, the router first.
inline std::vector<std::string> fixture_skill_names() {
    std::vector<std::string> names = {kRouterSkill, "api-docs", kSharedSubSkillName, "changelog", "ci-triage",
                                      "code-search", "commit-style", "csv-tables", "data-lineage", "db-migrate"};
    for (const char* name : {"docker-build", "docx", "email-draft", "eval-suite", "feature-flags", "git-bisect",
                             "grafana-dash", "http-mock", "i18n-strings", "incident-notes", "json-schema",
                             "k8s-deploy", "lint-fix", "log-search", "meeting-notes", "metrics-query", "oncall-handoff",
                             "openapi-lint", "pdf", "perf-profile", "pr-summary", "sprint-plan", "pptx", "release-notes", "security-scan", "slack-digest",
                             "sql-review", "table-tools", "terraform-plan", "xlsx"}) {
        names.push_back(name);
    }
    return names;
}

/// "skills/<name>"
inline std::string fixture_skill_folder(const std::string& name) { return "skills/" + name; }

/// The SKILL.md of one fixture skill, `body` after its heading.
inline std::string fixture_skill_md(const std::string& name, const std::string& description, const std::string& body) {
    return "---\nname: " + name + "\ndescription: " + description + "\nlicense: Apache-2.0\nmetadata:\n  author: maker\n"
           "  tags: \"" + name + ", tools\"\n---\n# " + name + "\n\n" + body + "\n";
}

/// What the skill's description says; the two odd ones as real skills write them.
inline std::string fixture_description(const std::string& name) {
    if (name == "table-tools") return "用于读取、清洗和汇总数据表格的技能，支持 CSV 与 Excel。";
    if (name == "release-notes") return "Writes release notes; follow `references/publish-process.md` before publishing.";
    return "Helps with " + name + " work; reads, checks and writes what it needs.";
}

/// One skill's files below `folder`, `body` after its heading.
inline RepositoryFiles fixture_skill(const std::string& folder, const std::string& name, const std::string& body) {
    const std::string base = folder + "/";
    RepositoryFiles files = {
        {base + "SKILL.md", fixture_skill_md(name, fixture_description(name), body)},
        {base + "references/guide.md", "# " + name + " guide\n\nSteps for " + name + ".\n"},
        {base + "scripts/check.sh", "#!/bin/sh\necho " + name + "\n"},
    };
    if (name == "release-notes") files[base + "references/publish-process.md"] = "# Publishing\n\nTag, then push.\n";
    return files;
}

/// The areas and names of the router's ten sub-skills.
inline std::vector<std::pair<std::string, std::string>> fixture_sub_skills() {
    return {{"x", kSharedSubSkillName}, {"x", "list-tables"},  {"ingest", "load-csv"},  {"ingest", "load-json"},
            {"model", "define-view"},   {"model", "lineage"},  {"ops", "schedule-job"}, {"ops", "retry-job"},
            {"admin", "grant-role"},    {"admin", "audit-log"}};
}

/// The router: a SKILL.md that sends the agent to one of its ten documents, each a SKILL.md of
/// its own under references/<area>/<name>/.
inline RepositoryFiles fixture_router(const std::string& folder) {
    std::string routes;
    for (const auto& [area, name] : fixture_sub_skills()) routes += "- " + name + ": references/" + area + "/" + name + "/SKILL.md\n";
    RepositoryFiles files = fixture_skill(folder, kRouterSkill, "Read the document of the task at hand:\n" + routes);
    for (const auto& [area, name] : fixture_sub_skills()) {
        files[folder + "/references/" + area + "/" + name + "/SKILL.md"] =
            fixture_skill_md(name, "Routed document for " + name + ".", "The nested copy of " + name + ".");
    }
    return files;
}

/// The files of all `parts`; a path given twice keeps its first content.
inline RepositoryFiles merged_files(std::vector<RepositoryFiles> parts) {
    RepositoryFiles files;
    for (RepositoryFiles& part : parts) files.merge(part);
    return files;
}

/// The two plugins that each ship the skill kPluginSkillName.
inline RepositoryFiles fixture_plugins() {
    RepositoryFiles files;
    for (const std::string plugin : {"alpha-plugin", "beta-plugin"}) {
        files.merge(fixture_skill("plugins/" + plugin + "/skills/" + kPluginSkillName, kPluginSkillName,
                                  "The " + plugin + " way of reviewing."));
    }
    return files;
}

/// The whole repository; `bodies` gives a skill's body by name, others get a default one.
inline RepositoryFiles skill_repository_files(const std::map<std::string, std::string>& bodies = {}) {
    RepositoryFiles files = fixture_router(fixture_skill_folder(kRouterSkill));
    for (const std::string& name : fixture_skill_names()) {
        if (name == kRouterSkill) continue;
        const auto body = bodies.find(name);
        files.merge(fixture_skill(fixture_skill_folder(name), name,
                                  body == bodies.end() ? "The installed " + name + "." : body->second));
    }
    files.merge(fixture_plugins());
    files["README.md"] = "# Team skills\n\nCopy a folder under skills/ into your agent's skills folder.\n";
    return files;
}

/// Writes `files` below `root`.
inline void write_repository_files(const std::filesystem::path& root, const RepositoryFiles& files) {
    for (const auto& [path, content] : files) write_text(root / path, content);
}

}  // namespace plumewise::e2e
