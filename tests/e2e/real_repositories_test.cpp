// Skill repositories shaped like the public ones, run like a user: a git marketplace whose skills
// declare no version and live under skills/ beside a template, front matter with lists under
// metadata and folded descriptions, a scoped skill, and a ZIP behind a URL that changes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_repository_fixture.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// A skill as the public repositories write them: no version, a folded description, a licence,
// lists under metadata, and files in nested folders.
std::map<std::string, std::string> public_skill(const std::string& folder, const std::string& name,
                                                const std::string& body) {
    return {
        {folder + "/SKILL.md", "---\nname: " + name + "\ndescription: >\n  Works with " + name +
                                   " files: reads, edits and\n  writes them, keeping their layout.\nlicense: "
                                   "Proprietary\nmetadata:\n  tags: [documents, " + name + "]\n---\n# " + name +
                                   "\n\n" + body + "\n"},
        {folder + "/scripts/convert.py", "print('" + name + "')\n"},
        {folder + "/reference/formats/notes.md", "Notes on " + name + ".\n"},
    };
}

class RealRepositoriesTest : public ::testing::Test {
protected:
    RealRepositoriesTest() { write_text(project() / "skill-project.toml", kProjectManifest); }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path cache() const { return home_.cache_home() / "plumewise"; }
    ProgramResult run(std::vector<std::string> args, const fs::path& where = {}) const {
        return run_plumewise(home_, std::move(args), where.empty() ? project() : where);
    }
    ProgramResult ok(std::vector<std::string> args, const fs::path& where = {}) const {
        ProgramResult result = run(args, where);
        std::string joined;
        for (const std::string& arg : args) joined += arg + " ";
        EXPECT_EQ(result.exit_code, 0) << joined << "\n" << result.out << result.err;
        return result;
    }

    // The git runs of one command from the project, each a line of its arguments, as a git first
    // on PATH logs them. The command's result goes to `outcome` where one is given; else it must
    // succeed.
    std::vector<std::string> git_runs(const std::vector<std::string>& args, ProgramResult* outcome = nullptr) const {
        const fs::path log = home_.home() / "git.log";
        const fs::path wrapper = home_.home() / "bin/git";
        if (!fs::exists(wrapper)) {
            const std::string git = lines_of(testing::run_program({.argv = {"sh", "-c", "command -v git"}}).out).at(0);
            write_text(wrapper, "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec " + git + " \"$@\"\n");
            fs::permissions(wrapper, fs::perms::owner_all);
        }
        testing::Environment environment = home_.environment();
        environment["PATH"] = wrapper.parent_path().string() + ":" + environment["PATH"];
        fs::remove(log);
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramResult result = testing::run_program({.argv = argv, .env = environment, .cwd = project()});
        if (outcome != nullptr) {
            *outcome = std::move(result);
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        }
        return fs::exists(log) ? lines_of(testing::read_file(log)) : std::vector<std::string>{};
    }
    int git_runs_naming(const std::vector<std::string>& args, const std::string& word) const {
        int count = 0;
        for (const std::string& line : git_runs(args)) count += line.find(word) != std::string::npos;
        return count;
    }
    // How many of the logged runs were of each git command ("clone", "ls-remote"): the first word
    // after the options and their "-c" settings, so that a folder named like a command is no run.
    static std::map<std::string, int> git_commands(const std::vector<std::string>& runs) {
        std::map<std::string, int> counted;
        for (const std::string& line : runs) {
            std::istringstream words(line);
            std::string word;
            while (words >> word && word.starts_with('-')) {
                if (word == "-c") words >> word;
            }
            ++counted[word];
        }
        return counted;
    }

    // Installing again and checking for updates ask the remotes for their refs at most.
    void expect_neither_command_clones_nor_fetches() const {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"project", "install", "--no-reindex"}, {"skill", "update", "--check"}}) {
            const std::vector<std::string> runs = git_runs(command);
            const std::map<std::string, int> counted = git_commands(runs);
            EXPECT_FALSE(counted.contains("clone")) << command.at(1) << ":\n" << ::testing::PrintToString(runs);
            EXPECT_FALSE(counted.contains("fetch")) << command.at(1) << ":\n" << ::testing::PrintToString(runs);
        }
    }

    // A marketplace like the public one: a catalogue naming the skills under skills/, a
    // template at the root, tagged v1.0.0.
    testing::GitRepo& marketplace(const std::string& docx_body) {
        testing::GitRepo& repo = repos_.create("skills");
        repo.commit(merged_files({public_skill("skills/docx", "docx", docx_body), public_skill("skills/pdf", "pdf", "PDF."),
                            public_skill("template", "template-skill", "Template."),
                            {{".claude-plugin/marketplace.json",
                              R"({"name": "public-skills", "owner": {"name": "Maker"}, "plugins": [)"
                              R"({"name": "document-skills", "source": "./", "strict": false,)"
                              R"( "skills": ["./skills/docx", "./skills/pdf"]}]})"}}}));
        repo.tag("v1.0.0");
        return repo;
    }

    testing::ScratchHome home_;
    testing::GitRepos repos_;
    testing::GitDaemon daemon_{repos_};
};

// A skill of a git marketplace that declares no version stays "1.0.0" through every change: the
// lock's catalogue commit is what brings back its content, on a clean machine too.
TEST_F(RealRepositoriesTest, AMarketplaceSkillWithoutAVersionIsRestoredAtItsLockedCommit) {
    testing::GitRepo& repo = marketplace("First text.");
    const std::string first = repo.rev("v1.0.0");
    ok({"repo", "add", "anthropic", daemon_.url("skills"), "--repo-type", "git-marketplace", "--tag", "v1.0.0"});
    ok({"skill", "add", "docx"});
    EXPECT_NE(testing::read_file(project() / "skills.lock").find("commit_hash = \"" + first + "\""), std::string::npos);

    const std::string second = repo.commit(public_skill("skills/docx", "docx", "Second text."));
    ok({"repo", "update", "anthropic", "--branch", "main"});
    ok({"repo", "refresh", "anthropic"});
    const ProgramResult update = ok({"skill", "update", "docx"});
    EXPECT_NE(update.out.find("docx: 1.0.0 -> 1.0.0 (content change)"), std::string::npos) << update.out;
    EXPECT_NE(testing::read_file(project() / "skills/docx/SKILL.md").find("Second text."), std::string::npos);
    EXPECT_NE(testing::read_file(project() / "skills.lock").find("commit_hash = \"" + second + "\""), std::string::npos);
    const std::string pinned = testing::read_file(project() / "skills/docx/SKILL.md");
    // The registry knows the skill by its installed folder; the lock knows where it came from.
    EXPECT_NE(ok({"skill", "read", "docx", "--meta"}).out.find(
                  "  Source Type: local\n  Source: " + (fs::canonical(project()) / "skills/docx").string() +
                  " (the installed folder; `--meta --locked` shows the locked origin)\n"),
              std::string::npos);
    EXPECT_NE(ok({"skill", "read", "docx", "--meta", "--locked"}).out.find("  Source Type: repository\n"),
              std::string::npos);

    // Upstream moves on; a clean clone of the project with an empty cache restores the pin.
    repo.commit(public_skill("skills/docx", "docx", "Third text."));
    const fs::path clone = home_.home() / "clone";
    fs::create_directories(clone);
    for (const std::string name : {"skill-project.toml", "skills.lock"}) fs::copy_file(project() / name, clone / name);
    fs::remove_all(cache());
    const ProgramResult restored = run({"project", "install", "--lock"}, clone);
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(testing::read_file(clone / "skills/docx/SKILL.md"), pinned);
    EXPECT_EQ(testing::read_file(clone / "skills/docx/reference/formats/notes.md"), "Notes on docx.\n");
    EXPECT_EQ(ok({"skill", "list", "--check"}, clone).exit_code, 0);
    // The cache keeps the skill by its catalogue commit: offline, the pin comes back from there.
    fs::remove_all(clone / "skills/docx");
    ok({"project", "install", "--lock", "--offline"}, clone);
    EXPECT_EQ(testing::read_file(clone / "skills/docx/SKILL.md"), pinned);

    const ProgramResult moved = ok({"skill", "update", "docx"}, clone);
    EXPECT_NE(moved.out.find("docx: 1.0.0 -> 1.0.0 (content change)"), std::string::npos) << moved.out;
    EXPECT_NE(testing::read_file(clone / "skills/docx/SKILL.md").find("Third text."), std::string::npos);
}

// A skill whose skill-level manifest gives it a scope lies in <scope>/<name> and is seen there
// as installed, whether it came from a folder or from a bundle.
TEST_F(RealRepositoriesTest, AScopedSkillIsSeenAsInstalledAndItsEmptiedScopeFolderGoes) {
    const fs::path source = home_.home() / "src/pdf";
    write_text(source / "SKILL.md", "---\nname: pdf\ndescription: >\n  Reads PDF files and\n  fills their forms.\n"
                                    "metadata:\n  team: acme\n---\n# pdf\n\nScoped.\n");
    write_text(source / "reference/forms.md", "Forms.\n");
    write_text(source / "skill-project.toml", "[metadata]\nid = \"acme/pdf\"\nversion = \"1.2.0\"\n");
    write_text(home_.home() / "src/bundled/SKILL.md", "---\nname: sheets\ndescription: >\n  Sheets.\n---\n# sheets\n");
    write_text(home_.home() / "src/bundled/skill-project.toml", "[metadata]\nid = \"acme/sheets\"\n");
    const fs::path bundle_source = home_.home() / "bundle-src";
    fs::create_directories(bundle_source / "skills/acme");
    fs::copy(home_.home() / "src/bundled", bundle_source / "skills/acme/sheets", fs::copy_options::recursive);
    write_text(bundle_source / "skill-project.toml",
               "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n\n"
               "[bundle.members.\"acme/sheets\"]\noverridable = false\n\n[dependencies]\n"
               "\"acme/sheets\" = { origin = { type = \"local\", path = \"skills/acme/sheets\" } }\n\n" +
                   kProjectManifest);
    ok({"bundle", "build"}, bundle_source);

    ok({"skill", "add", source.string()});
    ok({"bundle", "add", (bundle_source / "team-1.0.0.zip").string()});
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/acme/pdf/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/acme/sheets/SKILL.md"));

    const ProgramResult list = ok({"skill", "list", "--json"});
    const nlohmann::json listed = nlohmann::json::parse(list.out);
    std::vector<std::string> ids;
    for (const nlohmann::json& skill : listed.is_array() ? listed : listed.at("skills")) ids.push_back(skill.at("id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"acme/pdf", "acme/sheets"})) << list.out;
    EXPECT_EQ(ok({"skill", "list", "--check"}).exit_code, 0);
    const ProgramResult again = ok({"project", "install", "--json", "--no-reindex"});
    const nlohmann::json outcome = nlohmann::json::parse(again.out);
    EXPECT_EQ(outcome.at("outcome"), "unchanged") << again.out;
    EXPECT_NE(ok({"skill", "read", "acme/pdf"}).out.find("Scoped."), std::string::npos);

    ok({"skill", "remove", "acme/pdf", "--force"});
    EXPECT_TRUE(fs::is_directory(project() / "skills/acme/sheets"));
    ok({"bundle", "remove", "team", "--force"});
    EXPECT_FALSE(fs::exists(project() / "skills/acme"));
}

// A large repository like the public catalogues: a README, CI files, and skills two levels down
// by category, every one with lists under metadata. Its skill folders by path, in order.
std::vector<std::string> large_repository(testing::GitRepo& repo) {
    const std::vector<std::string> categories = {"business", "creative", "data", "development",
                                                 "documents", "infrastructure", "security", "testing"};
    const std::vector<std::string> topics = {
        "analysis", "api", "audit", "automation", "backup", "benchmark", "cleanup", "config", "dashboard",
        "debugging", "deploy", "design", "docs", "export", "forms", "import", "lint", "logging", "metrics",
        "migration", "monitoring", "onboarding", "planning", "profiling", "refactor", "release", "report",
        "review", "schema", "search", "setup", "sheets", "slides", "sync", "templates", "tests", "tracing",
        "translation", "upgrade", "workflow"};
    std::vector<std::map<std::string, std::string>> parts = {
        {{"README.md", "# Community skills\n\nOne folder per skill under skills/<category>/.\n"},
         {".github/workflows/validate.yml", "name: validate\non: [push]\n"},
         {".github/skill-template/SKILL.md", "---\nname: skill-template\ndescription: >\n  Copy me.\n---\n"}}};
    std::vector<std::string> folders;
    for (const std::string& category : categories) {
        for (const std::string& topic : topics) {
            const std::string name = category + "-" + topic;
            folders.push_back("skills/" + category + "/" + name);
            parts.push_back(public_skill(folders.back(), name, "Helps with " + topic + " in " + category + "."));
        }
    }
    repo.commit(merged_files(std::move(parts)));
    repo.tag("v1.0.0");
    return folders;
}

// A new git source whose skills lie below its root is refused with what it holds and how to add
// one: in a project the manifest entry, for the global skills, which keep no manifest, a checkout
// of its folder. An entry made before keeps the single-root rule, and a URL part the program does
// not read is refused by name.
TEST_F(RealRepositoriesTest, AMultiSkillRepositoryIsRefusedWithItsFoldersAndTheEntryThatAddsOne) {
    marketplace("Text.");
    testing::GitRepo& many = repos_.create("many");
    std::vector<std::map<std::string, std::string>> skills;
    for (int i = 0; i < 23; ++i) {
        skills.push_back(public_skill("skills/s" + std::to_string(100 + i), "s" + std::to_string(100 + i), "S."));
    }
    skills.push_back(public_skill(".github/skill", "hidden", "Not listed."));
    many.commit(merged_files(std::move(skills)));
    many.tag("v1.0.0");
    const std::vector<std::string> large = large_repository(repos_.create("large"));

    const auto first_twenty = [](const std::vector<std::string>& folders) {
        std::string listed;
        for (std::size_t i = 0; i < 20; ++i) listed += "\n  " + folders.at(i);
        return listed + "\n  \u2026 and " + std::to_string(folders.size() - 20) + " more";
    };
    std::vector<std::string> numbered;
    for (int i = 0; i < 23; ++i) numbered.push_back("skills/s" + std::to_string(100 + i));
    const auto held = [](const std::string& url, const std::string& count, const std::string& listed) {
        return "Error: Validation error: Repository '" + url + "' has no SKILL.md at its root and " + count +
               " skill folders below it:" + listed;
    };
    const auto entry_line = [](const std::string& url, const std::string& folder) {
        return folder.substr(folder.rfind('/') + 1) + " = { origin = { type = \"git\", url = \"" + url +
               "\", ref = { tag = \"v1.0.0\" }, subdir = \"" + folder + "\" } }\n";
    };
    const auto entry = [&](const std::string& url, const std::string& folder) {
        return "\nAdd one by its folder as `subdir` in skill-project.toml's [dependencies], then run `plumewise "
               "project install`; for example:\n  " + entry_line(url, folder);
    };
    const std::string marketplace_folders = "\n  skills/docx\n  skills/pdf\n  template";
    const std::string not_read = "; give a skill's folder as `subdir` in its skill-project.toml entry, as in `pdf = "
                                 "{ origin = { type = \"git\", url = \"...\", subdir = \"skills/pdf\" } }`\n";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{daemon_.url("skills")},
         held(daemon_.url("skills"), "3", marketplace_folders) + entry(daemon_.url("skills"), "skills/docx")},
        {{daemon_.url("many")},
         held(daemon_.url("many"), "23", first_twenty(numbered)) + entry(daemon_.url("many"), "skills/s100")},
        {{daemon_.url("large")},
         held(daemon_.url("large"), "320", first_twenty(large)) + entry(daemon_.url("large"), large.front())},
        {{daemon_.url("skills"), "--global"},
         held(daemon_.url("skills"), "3", marketplace_folders) +
             "\nThe global skills keep no manifest in which to name one's folder; check the repository out and add "
             "that folder instead, for example:\n  git clone --branch v1.0.0 " + daemon_.url("skills") +
             " <folder> && plumewise skill add <folder>/skills/docx --global\n"},
        {{daemon_.url("skills") + "?subdir=skills/pdf"},
         "Error: Invalid skill source: The query parameter 'subdir' of git URL '" + daemon_.url("skills") +
             "?subdir=skills/pdf' is not read (only `branch` is)" + not_read},
        {{"https://robot:secret@127.0.0.1:9/skills.git?subdir=skills/pdf"},
         "Error: Invalid skill source: The query parameter 'subdir' of git URL "
         "'https://***@127.0.0.1:9/skills.git?subdir=skills/pdf' is not read (only `branch` is)" + not_read},
        {{daemon_.url("skills") + "#skills/pdf"},
         "Error: Invalid skill source: The fragment '#skills/pdf' of git URL '" + daemon_.url("skills") +
             "#skills/pdf' is not read" + not_read},
    };
    const fs::path global = home_.config_home() / "plumewise";
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        std::vector<std::string> argv = {"skill", "add"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--tag", "v1.0.0"});
        const ProgramResult refused = run(argv);
        EXPECT_NE(refused.exit_code, 0);
        EXPECT_EQ(refused.err, error);
        EXPECT_FALSE(fs::exists(project() / "skills.lock"));
        EXPECT_FALSE(fs::exists(global / "global-skills.lock"));
        EXPECT_FALSE(fs::exists(global / "skills/template-skill"));
    }

    // What the global refusal says to do adds that one skill.
    const fs::path checkout = home_.home() / "checkout";
    const ProgramResult cloned = testing::run_program(
        {.argv = {"git", "clone", "--quiet", "--branch", "v1.0.0", daemon_.url("skills"), checkout.string()}});
    ASSERT_EQ(cloned.exit_code, 0) << cloned.err;
    ok({"skill", "add", (checkout / "skills/docx").string(), "--global", "--no-reindex"});
    EXPECT_TRUE(fs::is_regular_file(global / "skills/docx/reference/formats/notes.md"));
    EXPECT_FALSE(fs::exists(global / "skills/template-skill"));

    // The entries the project refusals show install those skills; one without a folder keeps the
    // old rule.
    write_text(project() / "skill-project.toml",
               kProjectManifest + "\n[dependencies]\n" + entry_line(daemon_.url("skills"), "skills/pdf") +
                   entry_line(daemon_.url("large"), large.front()) + "template-skill = { origin = { type = \"git\", "
                   "url = \"" + daemon_.url("skills") + "\", ref = { tag = \"v1.0.0\" } } }\n");
    ok({"project", "install", "--no-reindex"});
    EXPECT_NE(testing::read_file(project() / "skills/pdf/SKILL.md").find("PDF."), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/template-skill/SKILL.md"));
    EXPECT_NE(testing::read_file(project() / "skills/business-analysis/SKILL.md").find("analysis in business."),
              std::string::npos);
}

// Many skills of one repository at one tag, each its own manifest entry: one command asks the
// remote about the tag once and clones it once, however many skills it fetches.
TEST_F(RealRepositoriesTest, ManySkillsOfOneRepositoryShareOneLsRemoteAndOneClone) {
    testing::GitRepo& repo = repos_.create("many-skills");
    std::vector<std::map<std::string, std::string>> skills;
    std::string dependencies = "\n[dependencies]\n";
    for (int i = 0; i < 24; ++i) {
        const std::string name = "skill-" + std::to_string(i);
        skills.push_back(public_skill("skills/" + name, name, "Skill " + std::to_string(i) + "."));
        dependencies += name + " = { origin = { type = \"git\", url = \"" + daemon_.url("many-skills") +
                        "\", ref = { tag = \"v1.0.0\" }, subdir = \"skills/" + name + "\" } }\n";
    }
    repo.commit(merged_files(std::move(skills)));
    repo.tag("v1.0.0");
    write_text(project() / "skill-project.toml", kProjectManifest + dependencies);

    EXPECT_EQ(git_runs_naming({"project", "install", "--no-reindex"}, "ls-remote"), 1);
    EXPECT_TRUE(fs::is_regular_file(project() / "skills/skill-23/reference/formats/notes.md"));
    fs::remove_all(cache());
    fs::remove_all(project() / "skills");
    EXPECT_EQ(git_runs_naming({"project", "install", "--no-reindex"}, "clone"), 1);
    EXPECT_EQ(git_runs_naming({"skill", "update", "--check"}, "ls-remote"), 1);
}

// The inode and modification time of every folder and file below `root`, and of each of `files`.
std::map<fs::path, std::pair<ino_t, std::int64_t>> inodes_and_times(const fs::path& root, const std::vector<fs::path>& files) {
    std::map<fs::path, std::pair<ino_t, std::int64_t>> seen;
    const auto note = [&](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        seen[path] = {status.st_ino, std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    };
    for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
    for (const fs::path& file : files) note(file);
    return seen;
}

// A monorepo shaped like the public ones: a root CLAUDE.md linking to AGENTS.md beside the skill
// folders, and a skill folder holding a link of its own.
testing::GitRepo& linked_monorepo(testing::GitRepos& repos, const std::vector<std::string>& names) {
    testing::GitRepo& repo = repos.create("linked");
    std::vector<std::map<std::string, std::string>> skills = {{{"AGENTS.md", "Agents.\n"}}};
    for (const std::string& name : names) skills.push_back(public_skill("skills/" + name, name, "Body."));
    skills.push_back(public_skill("skills/linking", "linking", "Links."));
    repo.commit(merged_files(std::move(skills)));
    repo.commit_link("CLAUDE.md", "AGENTS.md");
    repo.commit_link("skills/linking/reference/latest.md", "formats/notes.md");
    return repo;
}

// Right after a cold install, installing again and checking for updates need nothing but the
// remote's refs, whatever the entries track and whatever links lie beside the skills taken; an
// install that finds every skill as locked leaves every folder, skills.lock and
// skill-project.toml as they were.
TEST_F(RealRepositoriesTest, AfterAColdInstallNeitherCommandClonesAndANoOpInstallTouchesNothing) {
    testing::GitRepo& plain = repos_.create("plain");
    std::vector<std::map<std::string, std::string>> skills = {{{"AGENTS.md", "Agents.\n"}}};
    for (const std::string name : {"docx", "pdf", "xlsx"}) skills.push_back(public_skill("skills/" + name, name, "Body."));
    plain.commit(merged_files(std::move(skills)));
    plain.tag("v1.0.0");
    const std::vector<std::string> names = {"api", "audit", "deploy", "lint", "release", "review"};
    testing::GitRepo& linked = linked_monorepo(repos_, names);
    linked.tag("v2.0.0");
    linked.annotated_tag("v2.1.0");
    const struct {
        std::string skill;
        std::string repository;
        std::string ref;  // the entry's ref table; empty: the default branch
    } entries[] = {
        {"docx", "plain", ""},
        {"pdf", "plain", "{ branch = \"main\" }"},
        {"xlsx", "plain", "{ tag = \"v1.0.0\" }"},
        {"api", "linked", ""},
        {"audit", "linked", "{ branch = \"main\" }"},
        {"deploy", "linked", "{ tag = \"v2.0.0\" }"},
        {"lint", "linked", "{ tag = \"v2.1.0\" }"},
        {"release", "linked", "{ commit = \"" + linked.rev("main") + "\" }"},
        {"review", "linked", ""},
    };
    std::string dependencies = "\n[dependencies]\n";
    for (const auto& [skill, repository, ref] : entries) {
        dependencies += skill + " = { origin = { type = \"git\", url = \"" + daemon_.url(repository) + "\"" +
                        (ref.empty() ? "" : ", ref = " + ref) + ", subdir = \"skills/" + skill + "\" } }\n";
    }
    write_text(project() / "skill-project.toml", kProjectManifest + dependencies);

    // Each repository is cloned once: its tree, links and all, serves every entry at its commit.
    std::map<std::string, int> clones;
    for (const std::string& line : git_runs({"project", "install", "--no-reindex"})) {
        if (!git_commands({line}).contains("clone")) continue;
        for (const std::string repository : {"linked", "plain"}) {
            clones[repository] += line.find(" " + daemon_.url(repository) + " ") != std::string::npos;
        }
    }
    EXPECT_EQ(clones, (std::map<std::string, int>{{"linked", 1}, {"plain", 1}}));
    EXPECT_TRUE(fs::is_symlink(cache() / "git" / linked.rev("main") / "CLAUDE.md"));
    for (const auto& entry : entries) {
        EXPECT_TRUE(fs::is_regular_file(project() / "skills" / entry.skill / "reference/formats/notes.md")) << entry.skill;
    }

    expect_neither_command_clones_nor_fetches();

    const std::vector<fs::path> files = {project() / "skills.lock", project() / "skill-project.toml"};
    const auto before = inodes_and_times(project() / "skills", files);
    const ProgramResult again = ok({"project", "install", "--lock", "--json", "--no-reindex"});
    EXPECT_EQ(nlohmann::json::parse(again.out).at("outcome"), "unchanged") << again.out;
    EXPECT_EQ(inodes_and_times(project() / "skills", files), before);
    EXPECT_EQ(testing::read_file(project() / "skills/pdf/reference/formats/notes.md"), "Notes on pdf.\n");
}

// A git marketplace's catalogue is read from the commit's tree in the content cache, once its
// skills were added: the update check, which lists the catalogue anew, clones nothing.
TEST_F(RealRepositoriesTest, AfterAColdAddOfMarketplaceSkillsNeitherCommandClones) {
    marketplace("Text.");
    ok({"repo", "add", "anthropic", daemon_.url("skills"), "--repo-type", "git-marketplace"});
    EXPECT_TRUE(git_commands(git_runs({"skill", "add", "docx", "--no-reindex"})).contains("clone"));
    ok({"skill", "add", "pdf", "--no-reindex"});
    expect_neither_command_clones_nor_fetches();
    const ProgramResult check = ok({"skill", "update", "--check"});
    EXPECT_NE(check.out.find("docx: 1.0.0 -> 1.0.0 (unchanged)"), std::string::npos) << check.out;
}

// A link inside a skill folder is refused when that skill is taken, in the same words from a fresh
// clone and from the cached tree, and never followed; the other skills of the tree install beside it.
TEST_F(RealRepositoriesTest, ALinkInsideASkillFolderIsRefusedFromACloneAndFromTheCache) {
    testing::GitRepo& linked = linked_monorepo(repos_, {"api"});
    const std::string entry = " = { origin = { type = \"git\", url = \"" + daemon_.url("linked") + "\", subdir = \"skills/";
    const std::string refusing = kProjectManifest + "\n[dependencies]\nlinking" + entry + "linking\" } }\n";
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "from the cache" : "from a clone");
        write_text(project() / "skill-project.toml", refusing);
        ProgramResult refused;
        const std::vector<std::string> runs = git_runs({"project", "install", "--no-reindex"}, &refused);
        EXPECT_EQ(refused.exit_code, 2) << refused.err;
        EXPECT_TRUE(last_line(refused.err).starts_with("Error: Validation error: Symbolic links are not permitted in "
                                                       "bundle members: "))
            << refused.err;
        EXPECT_TRUE(last_line(refused.err).ends_with("/skills/linking/reference/latest.md")) << refused.err;
        EXPECT_EQ(git_commands(runs).contains("clone"), !cached) << ::testing::PrintToString(runs);
        EXPECT_FALSE(fs::exists(project() / "skills/linking"));
        EXPECT_FALSE(fs::exists(project() / "skills.lock"));
        write_text(project() / "skill-project.toml", kProjectManifest + "\n[dependencies]\napi" + entry + "api\" } }\n");
        ok({"project", "install", "--no-reindex"});
        EXPECT_TRUE(fs::is_regular_file(project() / "skills/api/SKILL.md"));
        fs::remove_all(project() / "skills");
        fs::remove(project() / "skills.lock");
    }
    EXPECT_TRUE(fs::is_symlink(cache() / "git" / linked.rev("main") / "skills/linking/reference/latest.md"));
}

// A git marketplace's lock entry written before catalogue commits were recorded has no commit to
// go back to: once the catalogue changed, its restore names the update that takes the new content.
TEST_F(RealRepositoriesTest, AnOldMarketplaceEntryWithoutItsCatalogueCommitNamesTheUpdate) {
    testing::GitRepo& repo = marketplace("First text.");
    ok({"repo", "add", "anthropic", daemon_.url("skills"), "--repo-type", "git-marketplace", "--branch", "main"});
    ok({"skill", "add", "docx"});
    const fs::path lock = project() / "skills.lock";
    std::string text = testing::read_file(lock);
    const std::size_t pin = text.find("commit_hash = \"");
    ASSERT_NE(pin, std::string::npos) << text;
    text.erase(pin, text.find('\n', pin) + 1 - pin);
    write_text(lock, text);

    repo.commit(public_skill("skills/docx", "docx", "Second text."));
    fs::remove_all(cache());
    fs::remove_all(project() / "skills");
    const ProgramResult refused = run({"project", "install", "--lock", "--no-reindex"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(last_line(refused.err), "Error: Validation error: locked checksum for 'docx' does not match the fetched "
                                      "contents; run `plumewise skill update docx` to take the new content");
}

// A clean checkout of a project with a bundle but without its archives is told which file to
// commit; a bundle path that is not there is named as such.
TEST_F(RealRepositoriesTest, ABundleArchiveThatIsNotThereIsNamedWithWhatBringsItBack) {
    const fs::path source = home_.home() / "bundle-src";
    for (const auto& [path, text] : public_skill("skills/notes", "notes", "Notes.")) write_text(source / path, text);
    write_text(source / "skills/notes/SKILL.md", "---\nname: notes\ndescription: >\n  Notes.\n---\n# notes\n");
    write_text(source / "skill-project.toml",
               "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n\n"
               "[bundle.members.\"notes\"]\noverridable = false\n\n[dependencies]\n"
               "notes = { origin = { type = \"local\", path = \"skills/notes\" } }\n\n" + kProjectManifest);
    ok({"bundle", "build"}, source);

    const ProgramResult missing = run({"bundle", "add", "./missing.zip"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "Error: IO error: Bundle archive not found: ./missing.zip; give the path of a "
                           "bundle's .zip, as `plumewise bundle build` writes it, or its URL\n");

    ok({"bundle", "add", (source / "team-1.0.0.zip").string()});
    write_text(project() / "src/own/SKILL.md", "---\nname: own\ndescription: >\n  Own.\n---\n# own\n");
    ok({"skill", "add", "./src/own"});
    const fs::path clone = home_.home() / "clone";
    fs::create_directories(clone);
    for (const std::string name : {"skill-project.toml", "skills.lock", "src"}) {
        fs::copy(project() / name, clone / name, fs::copy_options::recursive);
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"project", "install"},
                                                std::vector<std::string>{"project", "install", "--lock"}}) {
        const ProgramResult restored = run(args, clone);
        EXPECT_EQ(restored.exit_code, 2);
        EXPECT_EQ(last_line(restored.err),
                  "Error: Configuration error: Bundle archive .plumewise/bundles/team-1.0.0.zip is missing; commit "
                  "the project's .plumewise/bundles/ folder with skill-project.toml and skills.lock, or add the "
                  "bundle again with `plumewise bundle add <archive>`");
    }
    fs::create_directories(clone / ".plumewise");
    fs::copy(project() / ".plumewise/bundles", clone / ".plumewise/bundles", fs::copy_options::recursive);
    ok({"project", "install", "--lock"}, clone);
    EXPECT_TRUE(fs::is_regular_file(clone / "skills/notes/SKILL.md"));
}

// What a "latest" URL serves, and how often it was asked.
class ChangingZip {
public:
    ChangingZip() {
        server_.routes().Get("/zips/theme-factory.zip", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard guard(mutex_);
            ++downloads_;
            response.set_content(bytes_, "application/zip");
        });
        server_.start();
    }
    void serve(const std::string& body, const fs::path& scratch) {
        const fs::path archive = scratch / "theme-factory.zip";
        testing::write_zip_of_files(archive, public_skill("theme-factory", "theme-factory", body));
        const std::lock_guard guard(mutex_);
        bytes_ = testing::read_file(archive);
    }
    int downloads() {
        const std::lock_guard guard(mutex_);
        return downloads_;
    }
    std::string url() const { return server_.url("/zips/theme-factory.zip"); }

private:
    testing::TestHttpServer server_;
    std::mutex mutex_;
    std::string bytes_;
    int downloads_ = 0;
};

// An installed skill that matches its lock needs nothing from a ZIP URL whose content changed
// since; where it must be fetched, the new content is refused without touching the URL's record.
TEST_F(RealRepositoriesTest, AChangedZipLeavesALockedProjectInstallableAndItsRecordAsItWas) {
    ChangingZip zip;
    zip.serve("Original theme.", home_.home());
    ok({"skill", "add", zip.url()});
    const fs::path validators = cache() / "index/zip-validators.json";
    const std::string record = testing::read_file(validators);

    zip.serve("A newer theme.", home_.home());
    const int before = zip.downloads();
    ok({"project", "install"});
    EXPECT_EQ(zip.downloads(), before);
    write_text(project() / "src/notes/SKILL.md", "---\nname: notes\ndescription: >\n  Notes.\n---\n# notes\n");
    ok({"skill", "add", "./src/notes"});
    ok({"project", "install", "--offline"});

    fs::remove_all(project() / "skills/theme-factory");
    const ProgramResult refused = run({"project", "install"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(last_line(refused.err), "Error: Validation error: locked checksum for 'theme-factory' does not match the "
                                      "content now at '" + zip.url() + "'; run `plumewise skill update theme-factory` "
                                      "to take the new content");
    EXPECT_EQ(testing::read_file(validators), record);
    ok({"project", "install", "--offline"});
    EXPECT_NE(testing::read_file(project() / "skills/theme-factory/SKILL.md").find("Original theme."), std::string::npos);
    ok({"skill", "update", "theme-factory"});
    EXPECT_NE(testing::read_file(project() / "skills/theme-factory/SKILL.md").find("A newer theme."), std::string::npos);
}

// Refusals that say what the user can do instead.
TEST_F(RealRepositoriesTest, RefusalsSayWhatToDo) {
    const ProgramResult requirement = run({"skill", "add", "github-webhooks@^0.1"});
    EXPECT_EQ(requirement.exit_code, 1);
    EXPECT_EQ(requirement.err, "Error: Invalid skill source: 'github-webhooks@^0.1' reads as skill 'github-webhooks' "
                               "with the version '^0.1', which is no exact version; add `github-webhooks` for its "
                               "newest version or `github-webhooks@1.2.3` for an exact one (a local folder, a git URL "
                               "or a ZIP URL are taken as they are)\n");
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));

    // A list under metadata, as public skills write them: the key and what is allowed, and with
    // --recursive the folder that failed.
    const fs::path sources = home_.home() / "public";
    for (const auto& [path, text] : merged_files({public_skill("a-ok", "a-ok", "A."), public_skill("tagged", "tagged", "T.")})) {
        write_text(sources / path, text);
    }
    write_text(sources / "a-ok/SKILL.md", "---\nname: a-ok\ndescription: >\n  Fine.\nmetadata:\n  team: docs\n---\n");
    const std::string listed = "Failed to parse SKILL.md: `metadata.tags` holds a list; each value under `metadata` must "
                               "be one text value (write a list as one string, for example `tags: \"documents, pdf\"`)\n";
    const ProgramResult tagged = run({"skill", "add", (sources / "tagged").string()});
    EXPECT_EQ(tagged.exit_code, 1);
    EXPECT_EQ(tagged.err, "Error: Validation error: Validation failed for " + (sources / "tagged").string() + ": " + listed);
    const ProgramResult recursive = run({"skill", "add", "--recursive", sources.string()});
    EXPECT_NE(recursive.exit_code, 0);
    EXPECT_NE(recursive.err.find("Validation failed for " + (sources / "tagged").string() + ": " + listed),
              std::string::npos)
        << recursive.err;

    // The default repository stays the one asked; the others that list the skill are named.
    for (const auto& [repository, skill] : {std::pair<std::string, std::string>{"anthropic", "docx"},
                                            std::pair<std::string, std::string>{"second", "github-webhooks"}}) {
        const fs::path catalogue = home_.home() / ("catalogue-" + repository);
        for (const auto& [path, text] : public_skill("skills/" + skill, skill, "Body.")) write_text(catalogue / path, text);
        write_text(catalogue / "skills" / skill / "SKILL.md",
                   "---\nname: " + skill + "\ndescription: >\n  Works.\nmetadata:\n  version: \"0.1.0\"\n---\n");
        ok({"repo", "add", repository, catalogue.string(), "--repo-type", "local"});
    }
    const std::string miss = "in the default repository 'anthropic'; pass `--repository <name>` (listed by: second)";
    const ProgramResult show = run({"repo", "show", "github-webhooks"});
    EXPECT_EQ(show.exit_code, 2);
    EXPECT_EQ(show.err, "Error: Configuration error: Skill 'github-webhooks' not found " + miss + "\n");
    const ProgramResult versions = ok({"repo", "versions", "github-webhooks"});
    EXPECT_NE(versions.out.find("No versions found for skill: github-webhooks " + miss + "\n"), std::string::npos)
        << versions.out;
    EXPECT_EQ(run({"repo", "show", "nothing", "--repository", "second"}).err,
              "Error: Configuration error: Skill 'nothing' not found in repository 'second'\n");

    // A description of 1024 characters that take three bytes each is within the limit.
    std::string wide;
    for (int i = 0; i < 1024; ++i) wide += "\xE2\x82\xAC";
    write_text(home_.home() / "wide/SKILL.md", "---\nname: wide\ndescription: " + wide + "\n---\n# wide\n");
    ok({"skill", "add", (home_.home() / "wide").string()});
}

}  // namespace
}  // namespace plumewise::e2e
