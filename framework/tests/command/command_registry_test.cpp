/*
 * Checks how the registry guards its namespace of paths and aliases, and how it is searched. Each
 * table case replays some registrations on a new registry through perform and then tries one more,
 * which must either pass or throw the exact error text. Path clashes give E007 and alias clashes
 * E008. The remaining tests cover lookup by segments or key, repeated category names, and segments
 * that contain a slash.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::framework::command {
namespace {

// One step of a table case. perform ignores both alias lists when group is set.
struct Registration {
    bool group = false;
    std::string key;
    std::vector<std::string> aliases = {};
    std::vector<std::string> hidden_aliases = {};
};

Registration command(std::string key, std::vector<std::string> aliases = {}, std::vector<std::string> hidden = {}) {
    return {false, std::move(key), std::move(aliases), std::move(hidden)};
}
Registration group(std::string key) { return {true, std::move(key)}; }

// Splits on '/': for "repo/list" the first pass takes the characters from 0 to 3 and restarts at
// 5; the second finds no slash, so the count passed to substr is huge and is clamped to the end of
// the string. No segment can hold a slash after this, so get does not meet a refusal for that
// reason.
CommandPath path_of(const std::string& key) {
    std::vector<std::string> segments;
    for (std::size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = key.find('/', start);
        segments.push_back(key.substr(start, slash - start));
    }
    return std::get<CommandPath>(CommandPath::from_segments(segments));
}

void perform(CommandRegistry& registry, const Registration& registration) {
    if (registration.group) {
        registry.register_command_group(path_of(registration.key), spec::GroupSpec{.summary = "group"});
        return;
    }
    auto spec = std::make_shared<spec::CommandSpec>(spec::CommandSpec{.summary = "command",
                                                           .aliases = registration.aliases,
                                                           .hidden_aliases = registration.hidden_aliases});
    // No handler is set, as these tests only store and look up entries.
    registry.register_command(path_of(registration.key), CommandEntry{.id = registration.key, .spec = spec});
}

TEST(CommandRegistry, RefusesClashingPathsAndAliases) {
    struct Case {
        const char* name;
        std::vector<Registration> before;
        Registration last;
        std::string error;  // empty: accepted
    };
    // A plain alias is relative to its command's parent: "ls" on repo/list claims repo/ls and also
    // blocks paths below it, such as repo/ls/x. An alias with a slash is compared as a full path,
    // so "tools/x" on repo/y clashes with tools/x, while "x" there means repo/x and is accepted. A
    // group may be registered after a command below it, but not a second time, and a command
    // cannot be placed above another command.
    const Case cases[] = {
        {"below a command", {command("skill")}, command("skill/add"), "[E007] command path 'skill/add' is already occupied"},
        {"command above a command", {command("skill/add")}, command("skill"), "[E007] command path 'skill' is already occupied"},
        {"group above a command", {command("skill/add")}, group("skill"), ""},
        {"group twice", {group("skill")}, group("skill"), "[E007] command path 'skill' is already occupied"},
        {"command at a group", {group("skill")}, command("skill"), "[E007] command path 'skill' is already occupied"},
        {"group below a command", {command("skill")}, group("skill/x"), "[E007] command path 'skill/x' is already occupied"},
        {"command at an alias", {command("repo/list", {"ls"})}, command("repo/ls"),
         "[E008] alias 'ls' conflicts with existing path 'repo/list'"},
        {"command below an alias", {command("repo/list", {"ls"})}, command("repo/ls/x"),
         "[E008] alias 'ls' conflicts with existing path 'repo/list'"},
        {"group at an alias", {command("repo/list", {"ls"})}, group("repo/ls"),
         "[E008] alias 'ls' conflicts with existing path 'repo/list'"},
        {"command at a hidden alias", {command("repo/list", {}, {"l"})}, command("repo/l"),
         "[E008] alias 'l' conflicts with existing path 'repo/list'"},
        {"alias at a command", {command("repo/list")}, command("repo/show", {"list"}),
         "[E008] alias 'list' conflicts with existing path 'repo/list'"},
        {"hidden alias at a command", {command("repo/list")}, command("repo/show", {}, {"list"}),
         "[E008] alias 'list' conflicts with existing path 'repo/list'"},
        {"alias at a group", {group("repo/sub")}, command("repo/a", {"sub"}),
         "[E008] alias 'sub' conflicts with existing path 'repo/sub'"},
        {"alias above a command", {command("repo/sub/x")}, command("repo/a", {"sub"}),
         "[E008] alias 'sub' conflicts with existing path 'repo/sub'"},
        {"alias at another alias", {command("repo/list", {"ls"})}, command("repo/show", {"ls"}),
         "[E008] alias 'ls' conflicts with existing path 'repo/list'"},
        {"full-path alias", {command("tools/x")}, command("repo/y", {"tools/x"}),
         "[E008] alias 'tools/x' conflicts with existing path 'tools/x'"},
        {"relative alias elsewhere", {command("tools/x")}, command("repo/y", {"x"}), ""},
        {"top-level alias", {command("list", {"ls"})}, command("ls"), "[E008] alias 'ls' conflicts with existing path 'list'"},
    };
    for (const Case& c : cases) {
        CommandRegistry registry;
        for (const Registration& registration : c.before) perform(registry, registration);
        try {
            perform(registry, c.last);
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_EQ(c.error, "") << c.name;
        } catch (const AppError& error) {
            EXPECT_EQ(error.what(), c.error) << c.name;
            EXPECT_EQ(error.kind(), c.error.starts_with("[E007]") ? AppError::Kind::PathOccupied
                                                                  : AppError::Kind::AliasConflict)
                << c.name;
            // A refused registration stores nothing.
            const bool was_there = std::any_of(c.before.begin(), c.before.end(),
                                               [&](const Registration& r) { return r.key == c.last.key; });
            // With "group twice" the key was registered beforehand and must still be found; with
            // "command at an alias" repo/ls was not, and must stay unknown.
            EXPECT_EQ(registry.contains_command(c.last.key) || registry.contains_group(c.last.key), was_there)
                << c.name;
        }
    }
}

TEST(CommandRegistry, LooksUpBySegmentsAndByKey) {
    CommandRegistry registry;
    perform(registry, command("repo/list", {"ls"}));
    perform(registry, group("repo"));
    const CommandEntry* by_segments = registry.find_command({"repo", "list"});
    ASSERT_NE(by_segments, nullptr);
    EXPECT_EQ(by_segments, registry.get_command("repo/list"));
    // An alias reserves its path, but this lookup does not resolve it to the command.
    EXPECT_EQ(registry.get_command("repo/ls"), nullptr);
    EXPECT_TRUE(registry.contains_group("repo"));
    EXPECT_FALSE(registry.contains_command("repo"));
    // The alias adds no entry of its own.
    EXPECT_EQ(registry.entries().size(), 1u);
    EXPECT_EQ(registry.groups().size(), 1u);
}

TEST(CommandRegistry, CategoryOrderKeepsTheFirstOfRepeatedNames) {
    CommandRegistry registry;
    registry.set_category_order({"A", "B", "A"});
    EXPECT_EQ(registry.category_order(), (std::vector<std::string>{"A", "B"}));
}

TEST(CommandPath, RefusesSegmentsWithASlash) {
    // Two segments are bad; the first one is reported.
    auto refused = CommandPath::from_segments({"repo", "a/b", "c/d"});
    ASSERT_TRUE(std::holds_alternative<InvalidPathSegment>(refused));
    EXPECT_EQ(std::get<InvalidPathSegment>(refused).segment, "a/b");

    EXPECT_EQ(CommandPath::of({"skill", "add"}).key(), "skill/add");
    EXPECT_EQ(command_path_key({}), "");
    // from_segments returns the refusal as a value, while of ends the process, which is why this
    // needs a death test.
    EXPECT_DEATH(CommandPath::of({"skill/add"}), "must not contain '/'");
}

}  // namespace
}  // namespace plumewise::framework::command
