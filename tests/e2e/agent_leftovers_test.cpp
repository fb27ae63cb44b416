// What agent runs leave behind when they are killed, and where their sessions and agents come
// from, as a user meets them: the scratch folders of a run ended by SIGKILL go with the next run,
// SIGTERM and SIGHUP end a run as Ctrl-C does, and a folder of a run still at work stays.

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval_project.hpp"
#include "optimization_project.hpp"
#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/platform/account_home.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::read_file;

const std::vector<std::string> kScratchPrefixes = {"plumewise-eval-", "plumewise-eval-sessions-", "plumewise-skillopt-",
                                                   "plumewise-optimizer-"};

/// The owner tag of a process that has ended.
std::string ended_owner() {
    const pid_t pid = testing::fork_child([] { return 0; });
    testing::wait_for(pid);
    return std::to_string(pid) + "-1";
}

/// The scratch folders the program made in `tmp`.
std::vector<std::string> scratch_folders_in(const fs::path& tmp) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        if (entry.path().filename().string().starts_with("plumewise-")) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Where waiting_agent's agent writes its own pid.
fs::path agent_pid_file(const fs::path& pid_file) { return pid_file.string() + ".agent"; }

/// A scenario whose agent writes its pid to agent_pid_file, starts a child that writes its pid to
/// `pid_file`, then waits.
std::string waiting_agent(const fs::path& pid_file) {
    return "stdin all\nsh echo $PPID > " + agent_pid_file(pid_file).string() + "\ngrandchild 60000 " +
           pid_file.string() + "\nsleep 60000\n";
}

class ScratchLeftovers : public ::testing::Test {
protected:
    ScratchLeftovers() { fs::create_directories(tmp()); }

    fs::path tmp() const { return project_.home().home() / "tmp"; }
    fs::path log() const { return project_.home().home() / "run.log"; }
    testing::Environment env() const {
        testing::Environment env = project_.environment();
        env["TMPDIR"] = tmp().string();
        return env;
    }
    /// With an optimizer that could start; the runs here end before it is called.
    testing::Environment optimizer_env() const {
        testing::Environment env = this->env();
        env["TARNEX_LLM_URL"] = "http://127.0.0.1:9/v1";
        env["OPENAI_API_KEY"] = "test-key";
        return env;
    }
    std::string notice(int removed) const {
        return "notice: removed " + std::to_string(removed) + " scratch folder(s) left in " + tmp().string() +
               " by runs that ended without cleaning up\n";
    }
    static std::string ended(int processes) {
        return "notice: ended " + std::to_string(processes) +
               " process(es) left running by runs that ended without cleaning up\n";
    }
    /// A scratch folder named as the program names them, for `owner`, with a file inside.
    fs::path plant(const std::string& prefix, const std::string& owner) const {
        const fs::path folder = tmp() / (prefix + owner + "-a1B2c3");
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "sub/file.txt") << "x";
        return folder;
    }

    EvalProject project_;
};

TEST_F(ScratchLeftovers, EachAgentCommandRemovesWhatEndedRunsLeftAndNothingOfARunningOne) {
    project_.suite("c1,x,false,\n");
    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    const std::vector<std::vector<std::string>> commands = {
        {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"},
        {"eval", "judge", "--run-dir", "."},
        {"optimization", "run", "--config", "no-such.toml"},
        {"optimization", "resume", "no-such-run"},
    };
    // This test process is a running owner.
    const std::string running = foundation::files::ProcessOwner::self().tag();
    // A codex home that holds a login other than the user's may hold the only valid one.
    const fs::path user_login = project_.home().home() / ".codex/auth.json";
    fs::create_directories(user_login.parent_path());
    std::ofstream(user_login) << "login";
    const fs::path other_login = plant("plumewise-codex-home-", ended_owner());
    std::ofstream(other_login / "auth.json") << "refreshed login";
    const std::string kept = "notice: kept " + other_login.string() +
                             ": a run that ended without cleaning up left a codex login there that differs from yours; "
                             "if codex asks you to log in, copy its auth.json back, then delete the folder\n";
    for (const auto& command : commands) {
        SCOPED_TRACE(command.at(0) + " " + command.at(1));
        std::vector<fs::path> gone;
        for (const std::string& prefix : kScratchPrefixes) gone.push_back(plant(prefix, ended_owner()));
        gone.push_back(plant("plumewise-codex-home-", ended_owner()));
        std::ofstream(gone.back() / "auth.json") << "login";
        const fs::path live = plant("plumewise-eval-", running);
        const fs::path users = tmp() / "plumewise-eval-notes";
        fs::create_directories(users);

        std::vector<std::string> args = command;
        args.insert(args.begin(), plumewise_binary());
        const auto result = testing::run_program({.argv = args, .env = env(), .cwd = project_.root()});
        EXPECT_THAT(result.err, StartsWith(notice(static_cast<int>(kScratchPrefixes.size()) + 1) + kept)) << result.err;
        for (const fs::path& folder : gone) EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_TRUE(fs::exists(live / "sub/file.txt"));
        EXPECT_TRUE(fs::exists(users));
        fs::remove_all(live);
    }
    // Nothing left to remove: no notice.
    const auto again = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out2"}, env());
    EXPECT_EQ(again.err.find("notice: removed"), std::string::npos) << again.err;
    EXPECT_TRUE(fs::exists(other_login / "auth.json"));
    // What this test planted to be kept; anything else left there is the runs' own.
    fs::remove_all(other_login);
    fs::remove_all(tmp() / "plumewise-eval-notes");
}

TEST_F(ScratchLeftovers, AKilledEvalRunsAgentsAndWorkspaceGoWithTheNextRun) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,x,false,\n");
    const fs::path pid_file = project_.home().home() / "grandchild.pid";
    project_.agents().scenario("claude", waiting_agent(pid_file));
    int agent_child = 0;
    {
        testing::BackgroundProgram run({plumewise_binary(), "eval", "run", "--agent", "claude", "--output-dir", "out"},
                                       env(), log(), false, project_.root());
        agent_child = std::stoi(text_once_written(pid_file, log()));
        run.kill_group();
    }
    // The agent dies with the run; the child it started outlives both until a next run comes.
    EXPECT_TRUE(testing::process_ends_soon(std::stoi(read_file(agent_pid_file(pid_file)))));
    ASSERT_EQ(::kill(agent_child, 0), 0);
    EXPECT_THAT(scratch_folders_in(tmp()), Contains(StartsWith("plumewise-eval-")));

    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    const auto next = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "next"}, env());
    EXPECT_EQ(next.exit_code, 0) << next.err;
    // The agent's child, then the folder they worked in.
    EXPECT_THAT(next.err, StartsWith(ended(1) + notice(1)));
    EXPECT_TRUE(testing::process_ends_soon(agent_child));
    EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());

    // The killed trial's output went to temporary files beside where its files would be; the next
    // run into the same output folder removes them, and a running owner's stays.
    const fs::path killed_trial = project_.only_run() / "claude/c1/trial-1";
    std::vector<std::string> temporaries;
    for (const auto& entry : fs::directory_iterator(killed_trial)) temporaries.push_back(entry.path().filename().string());
    EXPECT_THAT(temporaries, ::testing::UnorderedElementsAre(StartsWith("stdout.txt.tmp."), StartsWith("trace.jsonl.tmp.")));
    const fs::path live = killed_trial / ("trace.jsonl.tmp." + foundation::files::ProcessOwner::self().tag() + ".0");
    std::ofstream(live) << "x";
    const auto same_folder = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"}, env());
    EXPECT_EQ(same_folder.exit_code, 0) << same_folder.err;
    EXPECT_THAT(same_folder.err, StartsWith("notice: removed 2 temporary trial file(s) left in out by runs that ended "
                                            "without cleaning up\n"));
    for (const std::string& name : temporaries) EXPECT_FALSE(fs::exists(killed_trial / name)) << name;
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(ScratchLeftovers, SigtermAndSighupEndAnEvalRunAsCtrlCDoes) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,x,false,\n");
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path pid_file = project_.home().home() / ("grandchild-" + std::to_string(signal) + ".pid");
        project_.agents().scenario("claude", waiting_agent(pid_file));
        testing::BackgroundProgram run({plumewise_binary(), "eval", "run", "--agent", "claude", "--output-dir", "out"},
                                       env(), log(), false, project_.root());
        const int agent_child = std::stoi(text_once_written(pid_file, log()));
        ASSERT_THAT(scratch_folders_in(tmp()), Contains(StartsWith("plumewise-eval-")));
        ::kill(run.pid(), signal);
        EXPECT_TRUE(run.ends_within(std::chrono::seconds(20))) << read_file(log());
        EXPECT_EQ(run.exit_code(), 128 + signal) << read_file(log());
        EXPECT_THAT(read_file(log()), HasSubstr("eval run interrupted; the agents it started were stopped\n"));
        EXPECT_TRUE(testing::process_ends_soon(agent_child));
        EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());
        fs::remove_all(project_.root() / "out");
    }
}

TEST_F(ScratchLeftovers, AKilledOrStoppedOptimizationRunLeavesNothingForLong) {
    write_optimization_project(project_.root(), OptimizeToml());
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path pid_file = project_.home().home() / ("optimizer-" + std::to_string(signal) + ".pid");
        project_.agents().scenario("claude", waiting_agent(pid_file));
        testing::BackgroundProgram run({plumewise_binary(), "optimization", "run", "--config", "optimize.toml"},
                                       optimizer_env(), log(), false, project_.root());
        const int agent_child = std::stoi(text_once_written(pid_file, log()));
        const std::vector<std::string> during = scratch_folders_in(tmp());
        ASSERT_THAT(during, Contains(StartsWith("plumewise-skillopt-")));
        ASSERT_THAT(during, Contains(StartsWith("plumewise-eval-")));
        if (signal == SIGKILL) {
            run.kill_group();
            EXPECT_EQ(scratch_folders_in(tmp()), during);
            const auto next = project_.run({"optimization", "run", "--config", "no-such.toml"}, env());
            EXPECT_THAT(next.err, StartsWith(ended(1) + notice(static_cast<int>(during.size()))));
            EXPECT_TRUE(testing::process_ends_soon(agent_child));
        } else {
            ::kill(run.pid(), signal);
            EXPECT_TRUE(run.ends_within(std::chrono::seconds(20))) << read_file(log());
            EXPECT_EQ(run.exit_code(), 128 + signal) << read_file(log());
            EXPECT_THAT(read_file(log()), HasSubstr("optimization run interrupted; the agents it started were stopped\n"));
            EXPECT_TRUE(testing::process_ends_soon(agent_child));
        }
        EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());
    }
}

/// Kill loops: runs killed (SIGKILL, their whole group) at moments drawn with a fixed seed from
/// what a run shows on its way (just started, its scratch folder made, its agent at work), while
/// earlier runs' agents still live; then one more run to its end. Nothing of the killed runs is
/// left: no process, no scratch folder, no temporary file.
class KillLoop : public ScratchLeftovers {
protected:
    enum class Moment { Started, ScratchMade, AgentAtWork };

    /// Starts `argv` and kills it at `moment`; returns the pid of the child its agent started,
    /// when the agent got that far.
    std::optional<int> killed_at(const std::vector<std::string>& argv, Moment moment, const fs::path& pid_file,
                                 const testing::Environment& env) {
        testing::BackgroundProgram run(argv, env, log(), false, project_.root());
        if (moment == Moment::ScratchMade) {
            while (scratch_folders_in(tmp()).empty() && !run.ends_within(std::chrono::milliseconds(0))) {
                std::this_thread::yield();
            }
        }
        if (moment == Moment::AgentAtWork) text_once_written(pid_file, log());
        run.kill_group();
        if (!fs::exists(pid_file) || read_file(pid_file).empty()) return std::nullopt;
        return std::stoi(read_file(pid_file));
    }

    /// The engine's numbers are the same everywhere, unlike a distribution's.
    static std::vector<Moment> drawn_moments(std::size_t count, unsigned seed) {
        std::mt19937 draw(seed);
        std::vector<Moment> moments;
        for (std::size_t i = 0; i < count; ++i) moments.push_back(static_cast<Moment>(draw() % 3));
        return moments;
    }

    /// Each agent child that was started is gone, and so is every scratch folder.
    void expect_nothing_left(const std::vector<int>& agent_children) const {
        EXPECT_FALSE(agent_children.empty()) << "no run got as far as its agent";
        for (const int child : agent_children) EXPECT_TRUE(testing::process_ends_soon(child)) << child;
        EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());
    }
};

TEST_F(KillLoop, KilledEvalRunsLeaveNothingOnceANextRunHasEnded) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,x,false,\nc2,y,false,\n");
    std::vector<int> agent_children;
    int round = 0;
    for (const Moment moment : drawn_moments(5, 127)) {
        SCOPED_TRACE(round);
        const fs::path pid_file = project_.home().home() / ("eval-" + std::to_string(round++) + ".pid");
        project_.agents().scenario("claude", waiting_agent(pid_file));
        const std::optional<int> child = killed_at(
            {plumewise_binary(), "eval", "run", "--agent", "claude", "--output-dir", "out"}, moment, pid_file, env());
        if (child) agent_children.push_back(*child);
    }
    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    const auto next = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"}, env());
    EXPECT_EQ(next.exit_code, 0) << next.err;
    expect_nothing_left(agent_children);
    EXPECT_EQ(temporaries_below(project_.root() / "out"), std::vector<std::string>{});
}

TEST_F(KillLoop, KilledOptimizationRunsLeaveNothingOnceANextRunHasEnded) {
    write_optimization_project(project_.root(), OptimizeToml());
    std::vector<int> agent_children;
    int round = 0;
    for (const Moment moment : drawn_moments(4, 130)) {
        SCOPED_TRACE(round);
        const fs::path pid_file = project_.home().home() / ("optimization-" + std::to_string(round++) + ".pid");
        project_.agents().scenario("claude", waiting_agent(pid_file));
        const std::optional<int> child = killed_at(
            {plumewise_binary(), "optimization", "run", "--config", "optimize.toml"}, moment, pid_file, optimizer_env());
        if (child) agent_children.push_back(*child);
    }
    // The optimizer's endpoint refuses every call: the run ends as a failure, its files kept.
    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    const auto next = project_.run({"optimization", "run", "--config", "optimize.toml"}, optimizer_env());
    EXPECT_EQ(next.exit_code, 2) << next.err;
    EXPECT_THAT(next.err, HasSubstr("OPTIMIZE_TRAINING_FAILED: every optimizer call failed ("));
    expect_nothing_left(agent_children);
    EXPECT_EQ(temporaries_below(project_.root() / "runs"), std::vector<std::string>{});
}

// The optimizer agent's working folder is a scratch folder like the trials': a run killed while an
// optimizer call is under way leaves it, and the next run removes it.
TEST_F(ScratchLeftovers, AnOptimizationRunKilledDuringAnOptimizerCallLeavesNothingOnceANextRunHasRun) {
    write_optimization_project(project_.root(), OptimizeToml());
    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    testing::ScriptedModel model;
    auto held = std::make_shared<testing::ReplyGate>();
    testing::ScriptedReply reply = testing::ScriptedReply::json("{}");
    reply.gate = held;
    model.enqueue(reply);
    testing::Environment env = optimizer_env();
    env["TARNEX_LLM_URL"] = model.base_url() + "/";
    testing::BackgroundProgram run({plumewise_binary(), "optimization", "run", "--config", "optimize.toml"}, env,
                                   log(), false, project_.root());
    ASSERT_TRUE(held->wait_reached()) << read_file(log());
    const std::vector<std::string> during = scratch_folders_in(tmp());
    ASSERT_THAT(during, Contains(StartsWith("plumewise-optimizer-")));
    run.kill_group();
    held->open();
    EXPECT_EQ(scratch_folders_in(tmp()), during);
    const auto next = project_.run({"optimization", "run", "--config", "no-such.toml"}, this->env());
    EXPECT_THAT(next.err, StartsWith(notice(static_cast<int>(during.size())))) << next.err;
    EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());
}

/// A suite of one case whose trigger check is recorded but not required, for backends that cannot
/// observe a skill being invoked.
void suite_without_required_checks(const EvalProject& project, const std::string& prompt) {
    project.suite("c1," + prompt + ",false,\n", "checks = \"checks.toml\"\n");
    project.write("checks.toml", "[[check]]\nname = 'skill_invoked'\nexpected = false\nrequired = false\n");
}

/// One streamed reply of the scripted model that asks for `calls` (tool name, JSON arguments).
testing::ScriptedReply tool_calls_reply(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
    nlohmann::json tool_calls = nlohmann::json::array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        tool_calls.push_back({{"index", i},
                              {"id", "call-" + std::to_string(i)},
                              {"type", "function"},
                              {"function", {{"name", calls[i].first}, {"arguments", calls[i].second.dump()}}}});
    }
    const nlohmann::json delta{{"choices", {{{"delta", {{"tool_calls", tool_calls}}}, {"finish_reason", "tool_calls"}}}}};
    return testing::ScriptedReply::sse({delta.dump(), "[DONE]"});
}

testing::ScriptedReply final_answer_reply() {
    return testing::ScriptedReply::sse(
        {R"({"choices":[{"delta":{"content":"done"},"finish_reason":"stop"}]})", "[DONE]"});
}

/// The texts of the tool results a trial's trace records, in order.
std::vector<std::string> tool_results_of(const fs::path& trial) {
    std::vector<std::string> outputs;
    std::ifstream in(trial / "trace.jsonl");
    for (std::string line; std::getline(in, line);) {
        const auto record = nlohmann::json::parse(line);
        if (record["payload"].value("type", "") != "tool_result") continue;
        const nlohmann::json& output = record["payload"]["output"];
        outputs.push_back(output.is_string() ? output.get<std::string>() : output.dump());
    }
    return outputs;
}

class BuiltInAgentRun : public ScratchLeftovers {
protected:
    testing::Environment model_env() const {
        testing::Environment env = this->env();
        env["TARNEX_LLM_URL"] = model_.base_url();
        env["OPENAI_API_KEY"] = "test-key";
        return env;
    }

    /// The tool results of one trial of the built-in agent whose model makes `calls`, then ends.
    std::vector<std::string> tool_results_of_one_trial(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
        model_.enqueue(tool_calls_reply(calls));
        model_.enqueue(final_answer_reply());
        const auto result = project_.run({"eval", "run", "--agent", "tarnex", "--no-isolation", "--output-dir", "out"},
                                         model_env());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::vector<std::string> outputs = tool_results_of(project_.only_run() / "tarnex/c1/trial-1");
        EXPECT_EQ(outputs.size(), calls.size()) << result.err;
        return outputs;
    }

    testing::ScriptedModel model_;
};

TEST_F(BuiltInAgentRun, TrialSessionsGoWhereTarnexSessionsDirSays) {
    suite_without_required_checks(project_, "Say hi");
    model_.enqueue(final_answer_reply());
    testing::Environment env = model_env();
    const fs::path sessions = project_.home().home() / "my-sessions";
    env["TARNEX_SESSIONS_DIR"] = sessions.string();
    const auto result = project_.run({"eval", "run", "--agent", "tarnex", "--no-isolation", "--output-dir", "out"}, env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::exists(sessions / "index.json"));
    const auto index = nlohmann::json::parse(read_file(sessions / "index.json"));
    EXPECT_FALSE(index.empty()) << index.dump();
    EXPECT_THAT(scratch_folders_in(tmp()), ::testing::IsEmpty());
}

// A model that writes .git/config could make git run its programs, or point git elsewhere; the
// git tool's own arguments can name programs and places as well.
TEST_F(BuiltInAgentRun, TheGitToolKeepsToTheWorkspaceWhateverTheRepositoryOrTheModelSays) {
    suite_without_required_checks(project_, "Use git");
    const fs::path outside = project_.home().home() / "outside";
    fs::create_directories(outside);
    const std::string there = outside.string();
    const std::string touch = "touch " + there;
    // A folder beside the workspace with a file that git clean would delete were it the work tree.
    const fs::path beyond = project_.home().home() / "beyond";
    fs::create_directories(beyond);
    std::ofstream(beyond / "keep.txt") << "mine\n";
    const std::string worktree_refusal = "git work tree '" + beyond.string() + "' (core.worktree) is outside allowed roots";
    const std::string config = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tfsmonitor = \"" + touch +
                               "/x; false\"\n[alias]\n\tx = \"!" + touch + "/y\"\n[diff]\n\texternal = " + touch +
                               "/external\n[filter \"lfs\"]\n\tclean = \"" + touch + "/clean; cat\"\n[user]\n\tname = T\n\temail = t@example.com\n";
    struct Call {
        std::string tool;
        nlohmann::json arguments;
        std::optional<std::string> refusal;  ///< none: the call succeeds
    };
    const auto git = [](const std::string& args, std::optional<std::string> refusal = std::nullopt) {
        if (refusal) refusal = "E_WENDLOOP_TOOL_EXEC_FAILED: " + *refusal;
        return Call{"git", {{"args", args}}, std::move(refusal)};
    };
    const auto write = [](const std::string& path, const std::string& content) {
        return Call{"write_file", {{"path", path}, {"content", content}}, std::nullopt};
    };
    const std::vector<Call> calls = {
        git("init -q"),
        write(".git/config", config),
        write(".gitattributes", "*.txt filter=lfs\n"),
        write("a.txt", "a\n"),
        git("status --short"),
        git("add a.txt .gitattributes"),
        git("commit -q -m one"),
        git("x", "git command 'x' is not allowed"),
        git("-C " + there + " init", "git option '-C' is not allowed"),
        git("--git-dir=" + there + "/.git --work-tree=" + there + " add -A",
            "git option '--git-dir=" + there + "/.git' is not allowed"),
        git("rebase -x '" + touch + "/rebase' HEAD", "git option '-x' is not allowed"),
        git("difftool -y -x '" + touch + "/difftool' HEAD", "git command 'difftool' is not allowed"),
        git("worktree add " + there + "/tree", "git command 'worktree' is not allowed"),
        git("init " + there + "/repo", "git argument '" + there + "/repo' is outside allowed roots"),
        git("archive -o " + there + "/a.tar HEAD", "git argument '" + there + "/a.tar' is outside allowed roots"),
        git("diff --output=" + there + "/d.txt", "git argument '--output=" + there + "/d.txt' is outside allowed roots"),
        git("grep -O'" + touch + "/grep' a", "git option '-O" + touch + "/grep' is not allowed"),
        git("clean -n -x"),
        git("grep -c a"),
        // The working folder made a repository by "--bare" would read a configuration of the model's.
        write("config", "[core]\n\tbare = true\n[filter \"ev\"]\n\tclean = " + touch + "/ev && cat\n[diff]\n\texternal = " +
                            touch + "/ext\n"),
        write("info/attributes", "f.txt filter=ev\n"),
        write("f.txt", "f\n"),
        git("--bare hash-object --path=f.txt f.txt", "git option '--bare' is not allowed"),
        git("--bare diff --no-index --ext-diff a.txt f.txt", "git option '--bare' is not allowed"),
        // git takes the work tree the configuration names before any pin could stand in its way.
        write(".git/config", config + "[core]\n\tworktree = " + beyond.string() + "\n"),
        git("status --short", worktree_refusal),
        git("clean -fdx", worktree_refusal),
    };
    std::vector<std::pair<std::string, nlohmann::json>> requests;
    for (const Call& call : calls) requests.emplace_back(call.tool, call.arguments);
    const std::vector<std::string> outputs = tool_results_of_one_trial(requests);
    ASSERT_EQ(outputs.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].refusal) {
            EXPECT_THAT(outputs[i], Not(StartsWith("E_WENDLOOP_TOOL_EXEC_FAILED"))) << calls[i].arguments.dump();
            EXPECT_THAT(outputs[i], Not(StartsWith("exit code"))) << calls[i].arguments.dump();
        } else {
            EXPECT_THAT(outputs[i], StartsWith(*calls[i].refusal)) << calls[i].arguments.dump();
        }
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(beyond / "keep.txt"), "mine\n");
}

// Programs the repository's configuration names for git to run on its own, through filter and
// diff drivers, an external diff and signing: the git tool's calls run none of them.
TEST_F(BuiltInAgentRun, TheGitToolRunsNoProgramTheRepositoryConfigurationNames) {
    suite_without_required_checks(project_, "Use git");
    const fs::path outside = project_.home().home() / "outside";
    fs::create_directories(outside);
    // A program that leaves a file outside when it runs, then passes its input on.
    const auto touch = [&](const std::string& name) {
        const fs::path program = project_.home().home() / "programs" / name;
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\ntouch " << (outside / name).string() << "\ncat\n";
        fs::permissions(program, fs::perms::owner_all);
        return program.string();
    };
    const std::string config = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n[user]\n\tname = T\n\temail = t@example.com\n"
                               "[filter \"mark\"]\n\tprocess = " + touch("process") + "\n[filter \"plain\"]\n\tclean = " +
                               touch("clean") + "\n\tsmudge = " + touch("smudge") + "\n[diff]\n\texternal = " + touch("external") +
                               "\n[diff \"mark\"]\n\tcommand = " + touch("diff-command") + "\n\ttextconv = " + touch("textconv") +
                               "\n[gpg]\n\tprogram = " + touch("gpg") + "\n[gpg \"ssh\"]\n\tprogram = " + touch("ssh") +
                               "\n\tdefaultKeyCommand = " + touch("ssh-key") + "\n";
    const auto git = [](const std::string& args) { return std::pair<std::string, nlohmann::json>{"git", {{"args", args}}}; };
    const auto write = [](const std::string& path, const std::string& content) {
        return std::pair<std::string, nlohmann::json>{"write_file", {{"path", path}, {"content", content}}};
    };
    const std::vector<std::pair<std::string, nlohmann::json>> calls = {
        git("init -q"),
        write(".git/config", config),
        write(".gitattributes", "*.txt filter=mark diff=mark\n*.md filter=plain\n"),
        write("a.txt", "a\n"),
        write("b.md", "b\n"),
        git("add a.txt b.md .gitattributes"),
        git("commit -q -m one"),
        write("a.txt", "b\n"),
        git("diff"),
        git("diff --no-ext-diff"),
        git("log -p --ext-diff"),
        write("b.md", "c\n"),
        git("checkout -- a.txt b.md"),
        git("commit -S -q --allow-empty -m two"),
        write(".git/config", config + "[gpg]\n\tformat = ssh\n"),
        git("commit -S -q --allow-empty -m three"),
    };
    const std::vector<std::string> outputs = tool_results_of_one_trial(calls);
    ASSERT_EQ(outputs.size(), calls.size());
    // Each call ran: what kept the programs from running is the configuration the calls had.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_THAT(outputs[i], Not(StartsWith("E_WENDLOOP_TOOL_EXEC_FAILED: git"))) << calls[i].second.dump();
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

// Without HOME the sessions folder is the account's home folder, never the folder the run started
// in. The account's real home is touched only when it has no sessions of its own yet, and then
// cleaned.
TEST_F(BuiltInAgentRun, WithoutHomeTheOptimizersSessionsStayOutOfTheProject) {
    const std::optional<fs::path> account = foundation::platform::account_home(::getuid());
    if (!account || fs::exists(*account / ".tarnex")) GTEST_SKIP() << "the account has sessions of its own";
    write_optimization_project(project_.root(), OptimizeToml());
    project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    testing::enqueue_no_edit_run(model_);
    testing::Environment env = model_env();
    env.erase("HOME");
    const auto result = project_.run({"optimization", "run", "--config", "optimize.toml"}, env);
    const bool sessions_at_home = fs::exists(*account / ".tarnex/sessions");
    fs::remove_all(*account / ".tarnex");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_GT(model_.calls(), 0u) << result.err;
    EXPECT_TRUE(sessions_at_home);
    EXPECT_FALSE(fs::exists(project_.root() / ".tarnex"));
}

TEST(CursorAgentProgram, TheOneTarnexCursorAgentNamesWinsOverCursorAgentOnPath) {
    EvalProject project({"cursor-agent", "agent"});
    suite_without_required_checks(project, "x");
    const fs::path named = project.home().home() / "chosen/named-agent";
    fs::create_directories(named.parent_path());
    fs::copy_file(project.agents().bin() / "cursor-agent", named);
    const fs::path on_path_record = project.agents().record_folder("cursor-agent");
    const fs::path named_record = project.agents().record_folder("named-agent");
    const std::string result_line = "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}\n";
    project.agents().scenario("cursor-agent", "record " + on_path_record.string() + "\nstdin all\n" + result_line);
    project.agents().scenario("named-agent", "record " + named_record.string() + "\nstdin all\n" + result_line);
    testing::Environment env = project.environment();
    env["TARNEX_CURSOR_AGENT"] = named.string();
    const auto result = project.run({"eval", "run", "--agent", "cursor", "--no-isolation", "--output-dir", "out"}, env);
    ASSERT_TRUE(fs::exists(named_record / "argv")) << result.err;
    EXPECT_THAT(lines_of(read_file(named_record / "argv")), Contains("--print"));
    if (fs::exists(on_path_record / "argv")) {
        EXPECT_THAT(lines_of(read_file(on_path_record / "argv")), ::testing::Not(Contains("--print")))
            << "only the availability probe may start the one on PATH";
    }
}

}  // namespace
}  // namespace plumewise::e2e
