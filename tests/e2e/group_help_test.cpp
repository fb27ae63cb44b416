// The help of the command groups, pinned whole: what each group lists, in which order, and every
// command's arguments, defaults, syntax and examples, in the golden files (plumewise/testing/golden.hpp).

#include <gtest/gtest.h>

#include <sstream>

#include "plumewise/testing/golden.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

using Words = std::vector<std::string>;

struct GroupHelp {
    std::string group;
    Words commands;  ///< the product's commands of the group, in help order
    Words listed;    ///< what the group's help lists, built-ins and "help" included
};

const std::vector<GroupHelp> kGroups = {
    {"skill", {"add", "remove", "update", "list", "read", "search"},
     {"add", "remove", "update", "list", "read", "search", "help"}},
    {"project", {"init", "install", "repin"}, {"init", "install", "repin", "help"}},
    {"bundle", {"build", "add", "list", "update", "remove", "override"},
     {"build", "add", "list", "update", "remove", "override", "help"}},
    {"repo", {"add", "list", "info", "update", "remove", "test", "refresh", "skills", "show", "versions"},
     {"add", "list", "info", "update", "remove", "test", "refresh", "skills", "show", "versions", "help"}},
    {"cache", {"info", "clean"}, {"info", "clean", "help"}},
    {"managed", {"apply", "enroll", "hooks", "status", "unenroll"},
     {"apply", "enroll", "hooks", "status", "unenroll", "help"}},
    {"eval", {"validate", "run", "judge", "report", "score", "scorecard"},
     {"validate", "run", "judge", "report", "score", "scorecard", "help"}},
    {"optimization", {"run", "resume", "status", "inspect", "export"},
     {"run", "resume", "status", "inspect", "export", "help"}},
    {"marketplace", {"create"}, {"create", "help"}},
    {"index", {"rebuild"}, {"rebuild", "help"}},
    {"analysis", {"matrix", "cluster", "duplicates"}, {"matrix", "cluster", "duplicates", "help"}},
    {"server", {"serve"}, {"serve", "help"}},
    {"mcp", {"serve"}, {"serve", "install", "list", "help"}},
    {"cli", {"doctor"}, {"doctor", "completion", "self", "spec", "help"}},
};

// The first word of each line of the "Commands:" section.
Words listed_commands(const std::string& help) {
    std::istringstream lines(help);
    Words words;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (inside && line.empty()) break;
        if (inside) {
            std::istringstream row(line);
            std::string word;
            row >> word;
            words.push_back(word);
        }
        if (line == "Commands:") inside = true;
    }
    return words;
}

std::string help_of(const testing::ScratchHome& home, std::vector<std::string> words) {
    words.push_back("--help");
    const auto result = run_plumewise(home, words);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string shown = "$ plumewise";
    for (const std::string& word : words) shown += " " + word;
    return shown + "\n" + result.out + "\n";
}

TEST(GroupHelp, ListsTheCommandsInHelpOrder) {
    testing::ScratchHome home;
    for (const GroupHelp& group : kGroups) {
        const auto result = run_plumewise(home, {group.group, "--help"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(listed_commands(result.out), group.listed) << group.group;
    }
}

TEST(GroupHelp, MatchesTheGoldenTextOfEveryDeclaration) {
    testing::ScratchHome home;
    for (const GroupHelp& group : kGroups) {
        std::string text = help_of(home, {group.group});
        for (const std::string& command : group.commands) text += help_of(home, {group.group, command});
        testing::expect_golden(text, group.group + "_help.txt");
    }
}

}  // namespace
}  // namespace plumewise::e2e
