#include "plumewise/agents/runtime/tools/file_tools.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/tools/tool_path.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

/// A workspace that is the only root, and a folder outside it with a sentinel file.
class FileToolsTest : public ::testing::Test {
protected:
    ToolOutput read(const std::string& path) const { return ReadFileTool().execute({{"path", path}}, context_); }
    ToolOutput write(const std::string& path, const std::string& content) const {
        return WriteFileTool().execute({{"path", path}, {"content", content}}, context_);
    }
    ToolOutput refused(const std::string& joined) const {
        return {"E_WENDLOOP_TOOL_EXEC_FAILED: path '" + joined + "' is outside allowed roots", true};
    }
    fs::path root() const { return workspace_.path(); }

    ScratchDir workspace_;
    ScratchDir outside_;
    ToolContext context_ = make_tool_context(workspace_.path(), {workspace_.path()});
};

TEST_F(FileToolsTest, ReadsUtf8CutAtTheLastWholeCharacter) {
    const std::size_t cap = kMaxOutputBytes;
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        std::string name;
        std::string content;
        ToolOutput expected;
    };
    // The chunk boundary at 64 KiB falls inside a character too.
    const std::string head = std::string(65535, 'a') + e_acute;
    const std::vector<Case> cases = {
        {"a character cut by the cap is left out", head + std::string(cap - head.size() - 1, 'b') + e_acute + std::string(cap, 'c'),
         {head + std::string(cap - head.size() - 1, 'b'), false}},
        {"a character ending at the cap is kept", head + std::string(cap - head.size() - 2, 'b') + e_acute + std::string(cap, 'c'),
         {head + std::string(cap - head.size() - 2, 'b') + e_acute, false}},
        {"a short file is whole", "short " + e_acute, {"short " + e_acute, false}},
        {"one invalid byte near the end fails", std::string(2 * cap, 'a') + "\xFF" + "ok",
         {"failed to read file: stream did not contain valid UTF-8", true}},
        {"a character left unfinished at the end fails", "abc\xC3", {"failed to read file: stream did not contain valid UTF-8", true}},
    };
    for (const Case& c : cases) {
        workspace_.write("file.txt", c.content);
        EXPECT_EQ(read("file.txt"), c.expected) << c.name;
    }
}

TEST_F(FileToolsTest, ReportsFailuresInsideTheRootsAsReadErrors) {
    fs::create_directory(root() / "folder");
    EXPECT_EQ(read("missing.txt"), (ToolOutput{"failed to read file: No such file or directory", true}));
    EXPECT_EQ(read("folder"), (ToolOutput{"failed to read file: Is a directory", true}));
    workspace_.write("blocker", "a file");
    EXPECT_EQ(write("blocker/x.txt", "x").content.substr(0, 30), "failed to create parent dirs: ");
    EXPECT_EQ(write("folder", "x"), (ToolOutput{"failed to write file: Is a directory", true}));
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(read("pipe"), (ToolOutput{"", false})) << "a pipe nobody writes to is empty, not a hang";
    EXPECT_EQ(write("pipe", "x"), (ToolOutput{"failed to write file: No such device or address", true}));
}

TEST_F(FileToolsTest, WritesAndCreatesTheParentFolders) {
    EXPECT_EQ(write("d/e/hello.txt", "hello"), (ToolOutput{"wrote 5 bytes to " + (root() / "d/e/hello.txt").string(), false}));
    EXPECT_EQ(testing::read_file(root() / "d/e/hello.txt"), "hello");
    EXPECT_EQ(write((root() / "d/e/hello.txt").string(), "hi"),
              (ToolOutput{"wrote 2 bytes to " + (root() / "d/e/hello.txt").string(), false}));
    EXPECT_EQ(read("d/./e/../e/hello.txt"), (ToolOutput{"hi", false}));
}

TEST_F(FileToolsTest, RefusesPathsOutsideTheRoots) {
    outside_.write("sentinel", "secret");
    fs::create_directory_symlink(outside_.path(), root() / "out");
    fs::create_symlink(outside_.path() / "planted", root() / "dl");
    fs::create_symlink("dl", root() / "chain");
    fs::create_symlink("loop", root() / "loop");
    const std::string sibling = root().string() + "-sibling/x";
    for (const std::string& path : {std::string("../x"), std::string("nope/../../x"), (outside_.path() / "sentinel").string(),
                                    std::string("out/sentinel"), std::string("out/new.txt"), std::string("dl"),
                                    std::string("chain"), std::string("loop"), sibling}) {
        const std::string joined = fs::path(path).is_absolute() ? path : (root() / path).string();
        EXPECT_EQ(read(path), refused(joined)) << path;
        EXPECT_EQ(write(path, "x"), refused(joined)) << path;
    }
    EXPECT_FALSE(fs::exists(outside_.path() / "planted"));
    EXPECT_FALSE(fs::exists(outside_.path() / "new.txt"));
    EXPECT_EQ(testing::read_file(outside_.path() / "sentinel"), "secret");
}

TEST_F(FileToolsTest, FollowsLinksThatStayInside) {
    fs::create_directory(root() / "real");
    fs::create_directory_symlink("real", root() / "alias");
    fs::create_symlink("real/later.txt", root() / "pending");
    EXPECT_EQ(write("alias/a.txt", "a").is_error, false);
    EXPECT_EQ(testing::read_file(root() / "real/a.txt"), "a");
    EXPECT_EQ(write("pending", "b"), (ToolOutput{"wrote 1 bytes to " + (root() / "pending").string(), false}));
    EXPECT_EQ(testing::read_file(root() / "real/later.txt"), "b");
    EXPECT_EQ(read("pending"), (ToolOutput{"b", false}));
}

TEST_F(FileToolsTest, AFolderSwappedForALinkAfterTheCheckLeadsNowhere) {
    open_how probe{.flags = O_PATH | O_CLOEXEC};
    const long probed = ::syscall(SYS_openat2, AT_FDCWD, ".", &probe, sizeof probe);
    if (probed < 0 && errno == ENOSYS) GTEST_SKIP() << "this kernel has no openat2";
    if (probed >= 0) ::close(static_cast<int>(probed));
    fs::create_directory(root() / "sub");
    const ToolPath checked = resolve_tool_path("sub/f.txt", context_);
    ASSERT_TRUE(checked.allowed);
    fs::remove(root() / "sub");
    fs::create_directory_symlink(outside_.path(), root() / "sub");
    EXPECT_LT(open_beneath_root(checked, O_WRONLY | O_CREAT | O_TRUNC, 0666), 0);
    EXPECT_FALSE(fs::exists(outside_.path() / "f.txt"));
}

TEST_F(FileToolsTest, MissingArgumentsAreToolErrors) {
    struct Case {
        const Tool& tool;
        nlohmann::json arguments;
        std::string message;
    };
    const ReadFileTool read_tool;
    const WriteFileTool write_tool;
    const std::vector<Case> cases = {
        {read_tool, nlohmann::json::object(), "missing 'path' parameter"},
        {read_tool, {{"path", 7}}, "missing 'path' parameter"},
        {write_tool, nlohmann::json::array({"a.txt", "x"}), "missing 'path' parameter"},
        {write_tool, {{"path", "a.txt"}}, "missing 'content' parameter"},
    };
    for (const Case& c : cases) {
        try {
            c.tool.execute(c.arguments, context_);
            ADD_FAILURE() << c.arguments.dump();
        } catch (const errors::LoopStepError& error) {
            EXPECT_EQ(error.kind(), errors::LoopStepError::Kind::ToolArguments);
            EXPECT_EQ(error.what(), c.message) << c.arguments.dump();
        }
    }
    EXPECT_FALSE(fs::exists(root() / "a.txt"));
}

}  // namespace
}  // namespace plumewise::agents::runtime::tools
