#include "plumewise/agents/runtime/tools/command_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

class CommandToolsTest : public ::testing::Test {
protected:
    ToolOutput bash_with(nlohmann::json arguments) const { return RunBashTool().execute(std::move(arguments), context_); }
    ToolOutput bash(const std::string& command) const { return bash_with({{"command", command}}); }
    ToolOutput git(const std::string& args) const { return GitTool().execute({{"args", args}}, context_); }

    /// git without the user's or the system's configuration, with a fixed author.
    void isolate_git() {
        context_.command_environment["HOME"] = workspace_.path().string();
        context_.command_environment["GIT_CONFIG_NOSYSTEM"] = "1";
        context_.command_environment.erase("GIT_CONFIG_COUNT");
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) context_.command_environment[name] = "T";
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) context_.command_environment[name] = "t@example.com";
    }

    int pid_in(const std::string& file) const { return std::stoi(testing::read_file(workspace_.path() / file)); }

    ScratchDir workspace_;
    ToolContext context_ = make_tool_context(workspace_.path(), {workspace_.path()});
};

TEST_F(CommandToolsTest, ReportsTheExitCodeAndBothStreams) {
    EXPECT_EQ(bash("echo out; echo err >&2; exit 3"), (ToolOutput{"exit code 3: out\nerr\n", true}));
    EXPECT_EQ(bash("pwd"), (ToolOutput{workspace_.path().string() + "\n", false}));
    EXPECT_EQ(bash("kill -9 $$"), (ToolOutput{"exit code 137: ", true}));
    EXPECT_EQ(bash("printf 'a\\377b'"), (ToolOutput{"a\xEF\xBF\xBD" "b", false}));
    EXPECT_EQ(bash("cat"), (ToolOutput{"", false})) << "standard input is empty";
}

TEST_F(CommandToolsTest, TimesOutAtTheCallsOrTheDefaultDeadline) {
    EXPECT_EQ(bash_with({{"command", "sleep 30"}, {"timeout_secs", 0}}),
              (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: command timed out after 0s", true}));
    context_.command_timeout = std::chrono::seconds{0};
    for (const nlohmann::json& ignored : {nlohmann::json("5"), nlohmann::json(5.0), nlohmann::json(-5)}) {
        EXPECT_EQ(bash_with({{"command", "sleep 30"}, {"timeout_secs", ignored}}),
                  (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: command timed out after 0s", true}))
            << ignored.dump();
    }
    EXPECT_EQ(bash_with({{"command", "echo fast"}, {"timeout_secs", 18446744073709551615ULL}}), (ToolOutput{"fast\n", false}));
}

TEST_F(CommandToolsTest, KillsTheWholeCommandAtTheDeadline) {
    const ToolOutput output =
        bash_with({{"command", "sleep 60 & echo $! > sleep.pid; echo $$ > yes.pid; exec yes"}, {"timeout_secs", 1}});
    EXPECT_EQ(output, (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: command timed out after 1s", true}));
    EXPECT_TRUE(testing::process_ends_soon(pid_in("yes.pid"))) << "yes outlived its deadline";
    EXPECT_TRUE(testing::process_ends_soon(pid_in("sleep.pid"))) << "the background sleep outlived the deadline";
}

TEST_F(CommandToolsTest, KeepsTheFirstMebibyteOfALongRun) {
    const ToolOutput output = bash("head -c 3000000 /dev/zero | tr '\\0' a; echo tail >&2; touch finished");
    EXPECT_EQ(output, (ToolOutput{std::string(kMaxOutputBytes, 'a'), false}));
    EXPECT_TRUE(fs::exists(workspace_.path() / "finished")) << "the command was stopped before its end";
}

TEST_F(CommandToolsTest, HidesTheModelsKeysFromCommands) {
    const testing::ScopedEnv openai("OPENAI_API_KEY", "sk-openai-secret");
    const testing::ScopedEnv tarnex("TARNEX_API_KEY", "sk-tarnex-secret");
    const testing::ScopedEnv judge("JUDGE_KEY", "sk-judge-secret");
    const testing::ScopedEnv visible("PLUMEWISE_TOOL_VISIBLE", "shown");
    context_ = make_tool_context(workspace_.path(), {workspace_.path()}, "JUDGE_KEY");
    const ToolOutput output = bash("env");
    EXPECT_FALSE(output.is_error);
    EXPECT_NE(output.content.find("PLUMEWISE_TOOL_VISIBLE=shown"), std::string::npos);
    for (const char* secret : {"OPENAI_API_KEY", "TARNEX_API_KEY", "JUDGE_KEY", "sk-openai-secret", "sk-tarnex-secret",
                               "sk-judge-secret"}) {
        EXPECT_EQ(output.content.find(secret), std::string::npos) << secret;
    }
}

TEST_F(CommandToolsTest, ACommandThatCannotStartSaysSo) {
    context_.cwd = workspace_.path() / "missing";
    const ToolOutput output = bash("true");
    EXPECT_TRUE(output.is_error);
    EXPECT_EQ(output.content.substr(0, 25), "failed to spawn command: ") << output.content;
}

TEST(ShellWords, SplitsLikeAPosixShellWithoutExpanding) {
    using Words = std::vector<std::string>;
    const std::vector<std::pair<std::string, Words>> cases = {
        {R"(commit -m "two words")", {"commit", "-m", "two words"}},
        {"status;", {"status;"}},
        {"log\t--oneline\n-1  ", {"log", "--oneline", "-1"}},
        {R"(a\ b 'c $HOME' "d \"e\" \\ \n" f|g)", {"a b", "c $HOME", R"(d "e" \ \n)", "f|g"}},
        {R"(x''y "" '')", {"xy", "", ""}},
        {R"(end\)", {R"(end\)"}},
        {"", {}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(split_shell_words(text), words) << text;
    for (const char* open : {"commit -m \"open", "it's", "\"a\\\""}) EXPECT_EQ(split_shell_words(open), std::nullopt) << open;
}

TEST_F(CommandToolsTest, GitRunsTheSplitWords) {
    isolate_git();
    ASSERT_FALSE(git("init -q").is_error);
    const ToolOutput committed = git(R"(commit -q --allow-empty -m "two words")");
    ASSERT_FALSE(committed.is_error) << committed.content;
    EXPECT_EQ(git("log --format=%s"), (ToolOutput{"two words\n", false}));
    EXPECT_EQ(git("status;"), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: git command 'status;' is not allowed", true}));
    EXPECT_EQ(git("commit -m \"open"), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: unclosed quote in args", true}));
}

TEST_F(CommandToolsTest, GitRefusesWhatRunsAProgramOrReachesOutside) {
    isolate_git();
    ScratchDir outside;
    const std::string there = outside.path().string();
    const std::string touch = "'touch " + there + "/ran'";
    const std::string unquoted = touch.substr(1, touch.size() - 2);
    struct Row {
        std::string args;
        std::string refusal;
    };
    const auto option = [](const std::string& word) { return "git option '" + word + "' is not allowed"; };
    const auto command = [](const std::string& word) { return "git command '" + word + "' is not allowed"; };
    const auto outside_roots = [](const std::string& word) { return "git argument '" + word + "' is outside allowed roots"; };
    const std::vector<Row> rows = {
        {"-c alias.x=!touch f x", option("-c")},
        {"--no-pager -c alias.x=!touch f x", option("-c")},
        {"--config-env=alias.x=CMD x", option("--config-env=alias.x=CMD")},
        {"--config-env alias.x=CMD x", option("--config-env")},
        {"--exec-path=. status", option("--exec-path=.")},
        {"fetch --upload-pack=touch\\ f origin", option("--upload-pack=touch f")},
        {"fetch --upl=x origin", option("--upl=x")},
        {"push --receive-pack x origin", option("--receive-pack")},
        {"push --exec=x origin", option("--exec=x")},
        {"push --ex=x origin", option("--ex=x")},
        {"send-pack --rec=x origin main", option("--rec=x")},
        {"ls-remote --exec=x origin", option("--exec=x")},
        {"archive --remote=origin --exec=x HEAD", option("--exec=x")},
        {"clone -u " + touch + " . r", option("-u")},
        {"clone -qu" + touch + " . r", option("-qu" + unquoted)},
        {"clone -c filter.x.smudge=x . r", option("-c")},
        {"clone --conf=filter.x.smudge=x . r", option("--conf=filter.x.smudge=x")},
        {"clone --template=. . r", option("--template=.")},
        {"grep -O" + touch + " a", option("-O" + unquoted)},
        {"grep -iO" + touch + " a", option("-iO" + unquoted)},
        {"grep -O a", option("-O")},
        {"grep --open-files-in-pager=" + touch + " a", option("--open-files-in-pager=" + unquoted)},
        {"grep --open-files a", option("--open-files")},
        {"grep --op=x a", option("--op=x")},
        {"merge-index " + touch + " -a", command("merge-index")},
        {"web--browse --browser=x http://example.com", command("web--browse")},
        {"for-each-repo status", command("for-each-repo")},
        {"instaweb --httpd=" + touch, command("instaweb")},
        {"daemon --access-hook=" + touch + " .", command("daemon")},
        {"imap-send", command("imap-send")},
        {"send-email --smtp-server=" + touch + " x.patch", command("send-email")},
        {"shell -c " + touch, command("shell")},
        {"rebase -x " + touch + " HEAD", option("-x")},
        {"rebase -i -xtrue HEAD", option("-xtrue")},
        {"rebase -ix true HEAD", option("-ix")},
        {"rebase --exec " + touch + " HEAD", option("--exec")},
        {"difftool -x " + touch + " HEAD", command("difftool")},
        {"mergetool", command("mergetool")},
        {"filter-branch --tree-filter true HEAD", command("filter-branch")},
        {"bisect run true", command("bisect run")},
        {"submodule --quiet foreach true", command("submodule foreach")},
        {"worktree add " + there + "/tree", command("worktree")},
        {"worktree list", command("worktree")},
        {"clone ext::sh\\ -c\\ " + touch + " r", "git argument 'ext::sh -c " + unquoted + "' is not allowed"},
        {"init " + there + "/repo", outside_roots(there + "/repo")},
        {"init ../repo", outside_roots("../repo")},
        {"archive -o " + there + "/a.tar HEAD", outside_roots(there + "/a.tar")},
        {"archive -o" + there + "/a.tar HEAD", outside_roots("-o" + there + "/a.tar")},
        {"diff --output=" + there + "/d.txt", outside_roots("--output=" + there + "/d.txt")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(git(row.args), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: " + row.refusal, true})) << row.args;
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(workspace_.path() / "f"));
    // The same letters where they run nothing.
    ASSERT_FALSE(git("init -q").is_error);
    std::ofstream(workspace_.path() / "a.txt") << "a\n";
    ASSERT_FALSE(git("add a.txt").is_error);
    ASSERT_FALSE(git("commit -q -m one").is_error);
    ASSERT_FALSE(git("checkout -q -b side").is_error);
    std::ofstream(workspace_.path() / "b.txt") << "b\n";
    ASSERT_FALSE(git("add b.txt").is_error);
    ASSERT_FALSE(git("commit -q -m two").is_error);
    ASSERT_FALSE(git("checkout -q -").is_error);
    const ToolOutput picked = git("cherry-pick -x side");
    EXPECT_FALSE(picked.is_error) << picked.content;
    EXPECT_NE(git("log -1 --format=%B").content.find("(cherry picked from commit "), std::string::npos);
    std::ofstream(workspace_.path() / "ignored.log") << "x";
    std::ofstream(workspace_.path() / ".gitignore") << "*.log\n";
    EXPECT_EQ(git("ls-files -o -i -x *.log"), (ToolOutput{"ignored.log\n", false}));
    EXPECT_EQ(git("clean -n -x"), (ToolOutput{"Would remove .gitignore\nWould remove ignored.log\n", false}));
    EXPECT_FALSE(git("diff --output=inside.diff HEAD~1").is_error);
    EXPECT_TRUE(fs::exists(workspace_.path() / "inside.diff"));
    EXPECT_EQ(git("grep -c -i A a.txt"), (ToolOutput{"a.txt:1\n", false}));
    EXPECT_EQ(git("grep -o -e a a.txt"), (ToolOutput{"a.txt:a\n", false}));
    EXPECT_EQ(git("add -u"), (ToolOutput{"", false}));
    EXPECT_FALSE(git("switch -q -c third").is_error);
    ASSERT_FALSE(git("init -q --bare remote.git").is_error);
    ASSERT_FALSE(git("remote add origin remote.git").is_error);
    // git runs it, and then refuses the local transport itself.
    const ToolOutput pushed = git("push -q -u origin third");
    EXPECT_EQ(pushed.content.rfind("exit code 128: ", 0), 0u) << pushed.content;
}

TEST_F(CommandToolsTest, GitPinsWhatWouldRunAProgramAndTakesNoOuterConfiguration) {
    isolate_git();
    // What an outer git or the user's files would hand down: none of it reaches the call.
    context_.command_environment["GIT_CONFIG_COUNT"] = "1";
    context_.command_environment["GIT_CONFIG_KEY_0"] = "user.name";
    context_.command_environment["GIT_CONFIG_VALUE_0"] = "Outer";
    context_.command_environment["GIT_CONFIG_PARAMETERS"] = "'user.email'='outer@example.com'";
    std::ofstream(workspace_.path() / ".gitconfig") << "[alias]\n\tst = status\n[user]\n\tname = Global\n";
    const std::vector<std::pair<std::string, std::string>> pinned = {
        {"protocol.ext.allow", "never"}, {"core.fsmonitor", "false"}, {"core.hooksPath", "/dev/null"},
        {"core.sshCommand", "ssh"},      {"core.pager", "cat"},           {"core.editor", "false"},
        {"sequence.editor", "false"},    {"credential.helper", ""},       {"core.askPass", ""},
        {"gpg.program", ""},
        {"gpg.openpgp.program", ""},     {"gpg.x509.program", ""},        {"gpg.ssh.program", ""},
        {"gpg.ssh.defaultKeyCommand", ""}, {"core.alternateRefsCommand", ""}};
    for (const auto& [key, value] : pinned) EXPECT_EQ(git("config --get " + key), (ToolOutput{value + "\n", false})) << key;
    EXPECT_EQ(git("config --get user.name"), (ToolOutput{"exit code 1: ", true}));
    EXPECT_EQ(git("config --get user.email"), (ToolOutput{"exit code 1: ", true}));
    EXPECT_EQ(git("st"), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: git command 'st' is not allowed", true}));
}

// The model can write .git/config with write_file; what it names there must not run.
TEST_F(CommandToolsTest, GitRunsNothingTheRepositoryConfigurationNames) {
    isolate_git();
    ScratchDir outside;
    ASSERT_FALSE(git("init -q").is_error);
    const std::string touch = "touch " + outside.path().string();
    fs::create_directories(outside.path() / "hooks");
    std::ofstream(outside.path() / "hooks/pre-commit") << "#!/bin/sh\n" << touch << "/hook\n";
    fs::permissions(outside.path() / "hooks/pre-commit", fs::perms::owner_all);
    // A proxy command runs without a shell.
    std::ofstream(outside.path() / "hooks/proxy") << "#!/bin/sh\n" << touch << "/proxy\n";
    fs::permissions(outside.path() / "hooks/proxy", fs::perms::owner_all);
    std::ofstream(workspace_.path() / ".git/config", std::ios::app)
        << "[core]\n\tfsmonitor = \"" << touch << "/fsmonitor; false\"\n\thooksPath = " << outside.path().string()
        << "/hooks\n\tpager = " << touch << "/pager\n\tsshCommand = " << touch << "/ssh\n\teditor = " << touch
        << "/editor\n"
        << "[alias]\n\tx = \"!" << touch << "/alias\"\n\tstatus = \"!" << touch << "/shadow\"\n"
        << "[diff]\n\texternal = " << touch << "/external\n"
        << "[difftool \"t\"]\n\tcmd = " << touch << "/difftool\n"
        << "[gpg]\n\tprogram = " << touch << "/gpg\n"
        << "[gpg \"x509\"]\n\tprogram = " << touch << "/x509\n"
        << "[filter \"lfs\"]\n\tclean = \"" << touch << "/clean; cat\"\n\tsmudge = \"" << touch << "/smudge; cat\"\n"
        << "[diff \"pic\"]\n\tcommand = " << touch << "/diff-driver\n\ttextconv = \"" << touch << "/textconv; cat\"\n"
        << "[merge \"keep\"]\n\tdriver = \"" << touch << "/merge-driver; true\"\n"
        << "[core]\n\tgitProxy = " << outside.path().string() << "/hooks/proxy\n"
        << "[core]\n\talternateRefsCommand = " << touch << "/alternate\n"
        << "[man]\n\tviewer = z\n[man \"z\"]\n\tcmd = " << touch << "/man\n"
        << "[help]\n\tbrowser = z\n[browser \"z\"]\n\tcmd = " << touch << "/browser\n"
        << "[include]\n\tpath = more.config\n";
    // A driver of an included file, with a dot in its name, and one that only runs a process.
    std::ofstream(workspace_.path() / ".git/more.config")
        << "[filter \"my.crypt\"]\n\tprocess = " << touch << "/process\n\trequired = false\n"
        << "[gpg \"ssh\"]\n\tprogram = " << touch << "/ssh-sign\n\tdefaultKeyCommand = " << touch << "/key\n";
    std::ofstream(workspace_.path() / ".gitattributes") << "*.txt filter=lfs\n*.bin filter=my.crypt\n*.pic diff=pic merge=keep\n";
    std::ofstream(workspace_.path() / "a.txt") << "a";
    std::ofstream(workspace_.path() / "b.bin") << "b";
    EXPECT_FALSE(git("status").is_error);
    EXPECT_FALSE(git("-p status").is_error);
    EXPECT_FALSE(git("add a.txt b.bin .gitattributes").is_error);
    const ToolOutput committed = git("commit -q -m one");
    EXPECT_FALSE(committed.is_error) << committed.content;
    EXPECT_EQ(git("x"), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: git command 'x' is not allowed", true}));
    EXPECT_TRUE(git("commit --allow-empty").is_error) << "the editor is pinned to false";
    std::ofstream(workspace_.path() / "a.txt") << "changed";
    EXPECT_TRUE(git("diff").is_error) << "the external diff is pinned to nothing";
    EXPECT_FALSE(git("diff --no-ext-diff").is_error);
    EXPECT_EQ(git("difftool -y -t t"), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: git command 'difftool' is not allowed", true}));
    fs::remove(workspace_.path() / "a.txt");
    fs::remove(workspace_.path() / "b.bin");
    EXPECT_FALSE(git("checkout -- a.txt b.bin").is_error);
    for (const std::string format : {"openpgp", "x509", "ssh"}) {
        std::ofstream(workspace_.path() / ".git/config", std::ios::app) << "[gpg]\n\tformat = " << format << "\n";
        EXPECT_TRUE(git("commit -q -S --allow-empty -m signed").is_error) << format;
    }
    // A diff and a merge of a file whose attributes name the repository's drivers.
    std::ofstream(workspace_.path() / "c.pic") << "base\n";
    ASSERT_FALSE(git("add c.pic").is_error);
    ASSERT_FALSE(git("commit -q -m pic").is_error);
    ASSERT_FALSE(git("checkout -q -b side").is_error);
    std::ofstream(workspace_.path() / "c.pic") << "side\n";
    ASSERT_FALSE(git("commit -q -a -m side").is_error);
    ASSERT_FALSE(git("checkout -q -").is_error);
    std::ofstream(workspace_.path() / "c.pic") << "main\n";
    git("diff -- c.pic");
    git("diff --no-ext-diff -- c.pic");
    ASSERT_FALSE(git("commit -q -a -m main").is_error);
    EXPECT_TRUE(git("merge -q side").is_error) << "the merge driver is pinned to false, a conflict";
    git("fetch git://127.0.0.1:9/none.git");
    // The pack programs list an alternate's refs, here of a repository beside it.
    ASSERT_FALSE(git("init -q --bare alt.git").is_error);
    const fs::path alternate = workspace_.path() / "alt.git/objects";
    std::ofstream(workspace_.path() / ".git/objects/info/alternates") << alternate.string() << "\n";
    git("receive-pack .");
    git("help log");
    git("help -w log");
    std::vector<std::string> created;
    for (const auto& entry : fs::directory_iterator(outside.path())) created.push_back(entry.path().filename().string());
    EXPECT_EQ(created, std::vector<std::string>{"hooks"});
}

TEST_F(CommandToolsTest, GitStaysInTheWorkingFolder) {
    isolate_git();
    ScratchDir outside;
    const std::string there = outside.path().string();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"-C " + there + " init", "-C"},
        {"--git-dir=" + there + "/.git --work-tree=" + there + " add -A", "--git-dir=" + there + "/.git"},
        {"--work-tree " + there + " status", "--work-tree"},
        {"--namespace=n push", "--namespace=n"},
        {"-C" + there + " status", "-C" + there},
    };
    for (const auto& [args, option] : refused) {
        EXPECT_EQ(git(args), (ToolOutput{"E_WENDLOOP_TOOL_EXEC_FAILED: git option '" + option + "' is not allowed", true}))
            << args;
    }
    // A repository the program's own environment names is not the working folder's either.
    context_.command_environment["GIT_DIR"] = there + "/.git";
    context_.command_environment["GIT_WORK_TREE"] = there;
    ASSERT_FALSE(git("init -q").is_error);
    EXPECT_TRUE(fs::exists(workspace_.path() / ".git"));
    // The same words after the command word are that command's own.
    EXPECT_EQ(git("rev-parse --git-dir"), (ToolOutput{".git\n", false}));
    std::ofstream(workspace_.path() / "a.txt") << "1\n2\n3\n";
    ASSERT_FALSE(git("add a.txt").is_error);
    EXPECT_EQ(git("grep -C 1 --cached 2"), (ToolOutput{"a.txt-1\na.txt:2\na.txt-3\n", false}));
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace plumewise::agents::runtime::tools
