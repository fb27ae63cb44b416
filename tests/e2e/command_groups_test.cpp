/*
 * Checks how the command groups are declared and where a bad command line is stopped, running the
 * program once for each table row. Help output must list each group's commands in a fixed order.
 * What the declarations forbid is refused with exit code 1 and a numbered error, before the
 * command's own code runs. What only that code can judge gives exit code 2 and a configuration
 * error. A last test checks that a failed command in JSON mode reports through its document on
 * standard output and leaves standard error empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "help_sections.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using Words = std::vector<std::string>;

// Puts a space before each word but the first, so {"repo", "add"} becomes "repo add". The result
// only labels failures.
std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(CommandGroups, HelpListsEachGroupsCommandsInHelpOrder) {
    struct Case {
        std::string group;
        Words commands;
    };
    // The lists are compared in order, so moving a command in the help breaks its row. In each
    // group "help" comes last.
    const Case cases[] = {
        {"skill", {"add", "remove", "update", "list", "read", "search", "help"}},
        {"project", {"init", "install", "repin", "help"}},
        {"bundle", {"build", "add", "list", "update", "remove", "override", "help"}},
        {"repo", {"add", "list", "info", "update", "remove", "test", "refresh", "skills", "show", "versions", "help"}},
        {"cache", {"info", "clean", "help"}},
        // Without help orders the managed commands are listed by name.
        {"managed", {"apply", "enroll", "hooks", "status", "unenroll", "help"}},
    };
    testing::ScratchHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const auto result = run_plumewise(home, {c.group, "--help"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // Only the "Commands:" section is read, and of it only the command names, so descriptions
        // may change freely.
        EXPECT_EQ(first_words(section(result.out, "Commands:")), c.commands);
    }
}

// Each row's error is searched for within standard error, not compared with all of it, because one
// command line can produce several errors.
TEST(CommandGroups, TheFrameworkRefusesWhatTheDeclarationsForbid) {
    struct Case {
        Words args;
        std::string error;
    };
    // The first two rows differ only in the order of the options and must give the same message.
    // The large priorities show what cutting down to 32 bits would do: 4294967297 would turn into
    // 1 and 4294967296 into 0, both of which look valid.
    const Case cases[] = {
        {{"repo", "add", "x", "./p", "--repo-type", "local", "--branch", "a", "--tag", "b"},
         "error[E005]: --branch conflicts with --tag"},
        {{"repo", "add", "x", "./p", "--repo-type", "local", "--tag", "b", "--branch", "a"},
         "error[E005]: --branch conflicts with --tag"},
        // Without the required arguments the missing ones are reported as well.
        {{"repo", "add", "x", "--branch", "a", "--tag", "b"}, "error[E003]: missing required argument <url-or-path>"},
        {{"repo", "skills", "a", "--repository", "b"}, "error[E005]: --repo conflicts with --repository"},
        {{"managed", "apply", "--hook", "claude", "--json"}, "error[E005]: --hook conflicts with --json"},
        {{"managed", "apply", "--hook", "claude", "--timer"}, "error[E005]: --hook conflicts with --timer"},
        {{"cache", "clean", "--source", "svn"},
         "error[E004]: invalid value 'svn' for 'source'; expected one of: git, registry, local, zip"},
        {{"bundle", "list", "--format", "yaml"}, "error[E004]: invalid value 'yaml' for 'format'"},
        {{"skill", "list", "--format", "JSON"}, "error[E004]: invalid value 'JSON' for 'format'"},
        {{"skill", "search", "q", "-l", "0"}, "error[E004]: value 0 for '--limit' is below minimum 1"},
        {{"skill", "search", "q", "--limit", "-5"}, "error[E004]: value -5 for '--limit' is below minimum 1"},
        // Priorities are stored unsigned 32-bit: out-of-range values are refused, never cut down.
        {{"repo", "add", "p", "./reg", "--repo-type", "http-registry", "--priority", "4294967297"},
         "error[E004]: value 4294967297 for '--priority' is above maximum 4294967295"},
        {{"repo", "add", "p", "./reg", "--repo-type", "http-registry", "--priority=-1"},
         "error[E004]: value -1 for '--priority' is below minimum 0"},
        {{"repo", "update", "p", "--priority", "4294967296"},
         "error[E004]: value 4294967296 for '--priority' is above maximum 4294967295"},
        {{"project", "install", "--depth", "deep"}, "error[E004]"},
        {{"bundle", "update", "payments-team"}, "error[E003]: missing required argument --from"},
    };
    testing::ScratchHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const auto result = run_plumewise(home, c.args);
        // Exit code 1 separates these refusals from those made by a command's body, which give 2.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

// On its own, --timer passes the declarations; it is refused above only together with --hook. The
// exit code of 2 shows that the body made this decision.
TEST(CommandGroups, WhatOnlyTheBodiesJudgeReachesTheBody) {
    const Words lines[] = {
        {"managed", "apply", "--timer"},
    };
    testing::ScratchHome home;
    // An extra variable has to be passed here, so the test starts the program with run_program and
    // its own environment.
    testing::Environment environment = home.environment();
    environment["PLUMEWISE_TEST_NO_TIMER_WAIT"] = "1";
    // Taken by copy because the binary's path is inserted at the front. That happens after the
    // trace label is made, so the label shows only the arguments.
    for (Words line : lines) {
        SCOPED_TRACE(joined(line));
        line.insert(line.begin(), plumewise_binary());
        const auto result = testing::run_program({.argv = line, .env = environment, .cwd = home.home()});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "Error: Configuration error: no managed source is configured; set `source` and "
                              "`[[keys]]` in the system or user managed.toml\n");
    }
}

TEST(CommandGroups, AFailedLifecycleCommandInJsonModeEndsWithItsFailureDocument) {
    testing::ScratchHome home;
    // The stream below does not create folders, so the lock's folder has to exist first.
    std::filesystem::create_directories(home.config_home() / "plumewise");
    // A readable lock that selects no skills. The update therefore fails because 'pptx' is not
    // selected, not because the lock is missing or damaged.
    std::ofstream(home.config_home() / "plumewise/global-skills.lock") << "covered_roots = []\n[metadata]\nversion = \"3.0\"\n";
    const auto result = run_plumewise(home, {"--global", "skill", "update", "pptx", "--json", "--dry-run"});
    EXPECT_EQ(result.exit_code, 1);
    // The error goes into the document's diagnostics, so a caller reading JSON needs only standard
    // output and the exit code.
    EXPECT_EQ(result.err, "");
    // Throws if anything but one JSON document was printed, which also fails the test.
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["outcome"], "failed");
    EXPECT_EQ(document["scope"], "global");
    EXPECT_EQ(document["dry_run"], true);
    EXPECT_EQ(document["diagnostics"], nlohmann::json::array({"Validation error: Global skill 'pptx' is not a directly selected root"}));
}

}  // namespace
}  // namespace plumewise::e2e
