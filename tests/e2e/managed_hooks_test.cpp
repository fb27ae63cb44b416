// `managed hooks` as a user runs it: a scratch home with agent settings files written by the
// test, looked at but never changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramResult;

// Every path below the home with its content, to show that nothing was written.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders get a marker as their value, so even a new empty folder shows up as a
        // difference. Times and permissions aren't recorded: a file rewritten with the same bytes
        // would go unnoticed.
        tree[entry.path().string()] = entry.is_regular_file() ? testing::read_file(entry.path()) : "<folder>";
    }
    return tree;
}

class ManagedHooksTest : public ::testing::Test {
protected:
    // The timer isn't switched off here by default, so a test whose result depends on that passes
    // PLUMEWISE_MANAGED_TIMER itself. Values in `extra` replace those of the scratch home.
    ProgramResult hooks(std::vector<std::string> args, const testing::Environment& extra = {}) const {
        args.insert(args.begin(), {plumewise_binary(), "managed", "hooks"});
        testing::Environment environment = home_.environment();
        for (const auto& [name, value] : extra) environment[name] = value;
        return testing::run_program({.argv = std::move(args), .env = environment, .cwd = home_.home()});
    }

    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((home_.home() / relative).parent_path());
        std::ofstream(home_.home() / relative) << text;
    }

    testing::ScratchHome home_;
};

// The agents come in a fixed order, and the timer line follows directly after this text.
const std::string kNoHooks = "Session-start hooks:\n  claude   none\n  codex    none\n  cursor   none\n  pi       none\n";

// The same empty home gives two timer lines: with the timer off the platform counts as having
// none, otherwise the line tells how to install it.
TEST_F(ManagedHooksTest, AnEmptyHomeHasNoHooksAndNothingIsCreated) {
    const auto before = tree_of(home_.home());
    const ProgramResult off = hooks({}, {{"PLUMEWISE_MANAGED_TIMER", "off"}});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(off.out, kNoHooks + "Timer: none on this platform\n");
    const ProgramResult on = hooks({});
    EXPECT_EQ(on.out, kNoHooks + "Timer: none; `plumewise managed enroll` installs it\n");

    const json document = json::parse(hooks({"--json"}, {{"PLUMEWISE_MANAGED_TIMER", "off"}}).out);
    // The JSON counterpart of "none on this platform".
    EXPECT_TRUE(document["timer"].is_null());
    ASSERT_EQ(document["agents"].size(), 4u);
    std::vector<std::string> agents;
    for (const json& entry : document["agents"]) {
        agents.push_back(entry["agent"]);
        // Compares the whole object, so an added or missing member fails as well. The name is
        // copied from the entry itself, which makes this line say nothing about it; the list
        // checked after the loop does that, order included.
        EXPECT_EQ(entry, (json{{"agent", entry["agent"]}, {"user", false}, {"administrator", false}, {"problem", nullptr}}));
    }
    EXPECT_EQ(agents, (std::vector<std::string>{"claude", "codex", "cursor", "pi"}));
    // Taken after all three runs, so it covers the text and the JSON view alike.
    EXPECT_EQ(tree_of(home_.home()), before);
}

// One run meets a working hook, a broken settings file and an installed timer. The broken file
// only turns its own agent's line into a problem: the others are still reported and the exit code
// stays 0.
TEST_F(ManagedHooksTest, ShowsUserLevelHooksProblemsAndTheTimer) {
    const std::string command = plumewise_binary() + " managed apply --hook plumewise-managed-claude";
    // The hook sits two levels deep: SessionStart holds a list of groups, and each group has its
    // own "hooks" list with the commands.
    write(".claude/settings.json",
          json{{"hooks", {{"SessionStart", {{{"hooks", {{{"type", "command"}, {"command", command}}}}}}}}}}.dump());
    write(".cursor/hooks.json", "{not json");
    // The timer is reported although both unit files hold just "x", so their content doesn't have
    // to be valid for this view.
    write(".config/systemd/user/plumewise-managed-apply.service", "x");
    write(".config/systemd/user/plumewise-managed-apply.timer", "x");
    const auto before = tree_of(home_.home());

    const ProgramResult result = hooks({});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Stops at the colon before the JSON parser's own message, whose wording the test leaves open.
    const std::string cursor_line =
        "  cursor   unknown: settings file is not valid JSON, refusing to modify " + (home_.home() / ".cursor/hooks.json").string() + ": ";
    const std::size_t at = result.out.find(cursor_line);
    ASSERT_NE(at, std::string::npos) << result.out;
    // The output is cut at the cursor line: what stands before `at` and what follows from `end`
    // are compared exactly, and only the parser's detail in between is skipped.
    const std::size_t end = result.out.find('\n', at);
    EXPECT_EQ(result.out.substr(0, at), "Session-start hooks:\n  claude   user-level\n  codex    none\n");
    EXPECT_EQ(result.out.substr(end), "\n  pi       none\nTimer: systemd user timer plumewise-managed-apply.timer\n");
    EXPECT_EQ(tree_of(home_.home()), before);
}

TEST_F(ManagedHooksTest, TheSystemViewPrintsTheAdministratorEntriesAndWritesNothing) {
    const auto before = tree_of(home_.home());
    const ProgramResult result = hooks({"--system"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Needs the program's real path, because the printed entry calls the binary that printed it.
    const std::string codex = "codex: add to /etc/codex/requirements.toml\n[[hooks.SessionStart]]\n"
                              "matcher = \"startup|resume\"\n\n[[hooks.SessionStart.hooks]]\ntype = \"command\"\n"
                              "command = \"" + plumewise_binary() + " managed apply --hook plumewise-managed-codex\"\n"
                              "timeout = 10\n\n";
    // Each part is searched for separately, so the JSON body and most of the unit files' text may
    // change without failing this test, as may the order of the parts.
    for (const std::string& part :
         {std::string("claude: merge into /etc/claude-code/managed-settings.json\n{\n"), codex,
          std::string("\npi: no administrator-level location; the machine-wide timer covers it\n\nMachine-wide timer:\n"),
          std::string("\n/etc/systemd/user/plumewise-managed-apply.service:\n[Unit]\n"),
          std::string("\n/etc/systemd/user/plumewise-managed-apply.timer:\n[Unit]\n"),
          std::string("WantedBy=timers.target\n\nthen run: systemctl --global enable plumewise-managed-apply.timer\n")}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n--- in ---\n" << result.out;
    }
    // `rfind` with position 0 can only match at the start, so this checks that the output begins
    // with claude's entry.
    EXPECT_EQ(result.out.rfind("claude: ", 0), 0u);

    const json document = json::parse(hooks({"--system", "--json"}).out);
    // Index 3 is pi, in the same order as the user view. It has no administrator-level file, so
    // its file, format and text are null but the entry is still listed.
    EXPECT_EQ(document["hooks"][3], (json{{"agent", "pi"}, {"file", nullptr}, {"format", nullptr},
                                          {"present", false}, {"text", nullptr}}));
    EXPECT_EQ(document["hooks"][1]["format"], "toml");
    EXPECT_EQ(document["timer"]["commands"],
              json::parse(R"([{"args":["systemctl","--global","enable","plumewise-managed-apply.timer"],"required":true}])"));
    EXPECT_EQ(tree_of(home_.home()), before);
}

TEST_F(ManagedHooksTest, ASystemManagedFileRefusesBothViews) {
    write("programdata/Plumewise/managed.toml", "source = \"https://example.com/\"\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--system"}}) {
        // ProgramData is pointed into the scratch home, so the system-wide file is the one written
        // above and not one belonging to the machine.
        const ProgramResult result = hooks(args, {{"ProgramData", (home_.home() / "programdata").string()}});
        EXPECT_EQ(result.exit_code, 2) << result.out;
        // The refusal comes before any output: not even a partial view is printed.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("managed.toml"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace plumewise::e2e
