#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "fake_embeddings_process.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// id -> embedding_json of every row, read straight from the database file.
std::map<std::string, std::string> index_rows(const fs::path& database) {
    std::map<std::string, std::string> rows;
    sqlite3* connection = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection, "SELECT id, embedding_json FROM skills", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
}

// A project with three skills whose embedding settings point at a running fake endpoint.
class IndexRebuildTest : public ::testing::Test {
protected:
    IndexRebuildTest() {
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                    "[tool.plumewise.embedding]\nopenai_base_url = \"" + fake_.base_url() + "/\"\n"
                                    "embedding_model = \"test-model\"\n");
        add_skill("alpha", "Alpha", "reads PDF files");
        add_skill("beta", "Beta", "writes git commits");
        add_skill("gamma", "Gamma", "plans sprints");
        env_["OPENAI_API_KEY"] = "sk-e2e";
    }

    void write(const fs::path& relative, const std::string& content) const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    void add_skill(const std::string& folder, const std::string& name, const std::string& description) const {
        write(fs::path("skills") / folder / "SKILL.md", described_skill_md(name, description));
    }

    testing::ProgramResult rebuild(std::vector<std::string> options = {}) const {
        std::vector<std::string> argv{plumewise_binary(), "index", "rebuild"};
        argv.insert(argv.end(), options.begin(), options.end());
        return testing::run_program({.argv = std::move(argv), .env = env_, .cwd = root_});
    }

    std::map<std::string, std::string> rows() const { return index_rows(root_ / "skills/.plumewise/index.db"); }

    std::vector<std::string> row_ids() const {
        std::vector<std::string> ids;
        for (const auto& [id, embedding] : rows()) ids.push_back(id);
        return ids;
    }

    static void expect_summary(const testing::ProgramResult& result, std::size_t indexed) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::regex summary("Reindex completed\n  Total skills: 3\n  Indexed/updated: " + std::to_string(indexed) +
                                 "\n  Total time: [0-9]+\\.[0-9]{2}s\n$");
        EXPECT_TRUE(std::regex_search(result.out, summary)) << result.out;
    }

    FakeEmbeddingsProcess fake_;
    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
    testing::Environment env_ = home_.environment();
};

TEST_F(IndexRebuildTest, RedirectedOutputAnnouncesOnlyWhatWasFound) {
    const testing::ProgramResult result = rebuild();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Found 3 skills to process\n");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    ASSERT_EQ(fake_.calls(), 3U);
    EXPECT_EQ(fake_.requests()[0].authorization, "Bearer sk-e2e");
    EXPECT_EQ(fake_.requests()[0].path, "/v1/embeddings");
}

TEST_F(IndexRebuildTest, QuietModesPrintNothingOrOnlyTheFoundLine) {
    const testing::ProgramResult silent = rebuild({"--no-progress"});
    EXPECT_EQ(silent.exit_code, 0) << silent.err;
    EXPECT_EQ(silent.out, "");

    env_["PLUMEWISE_NO_PROGRESS"] = "";
    add_skill("alpha", "Alpha", "reads PDF files and forms");
    const testing::ProgramResult variable = rebuild();
    EXPECT_EQ(variable.out, "Found 3 skills to process\n");
    EXPECT_EQ(fake_.calls(), 4U);
}

TEST_F(IndexRebuildTest, DetailedProgressEmbedsOnlyWhatChangedUnlessForced) {
    env_["PLUMEWISE_NO_PROGRESS"] = "1";
    const testing::ProgramResult first = rebuild({"--progress"});
    const std::regex lines(
        "^Found 3 skills to process\n(  Processing: (alpha|beta|gamma) \\(1/3\\)\n)(  Processing: (alpha|beta|gamma) "
        "\\(2/3\\)\n)(  Processing: (alpha|beta|gamma) \\(3/3\\)\n)Reindex completed\n");
    EXPECT_TRUE(std::regex_search(first.out, lines)) << first.out;
    expect_summary(first, 3);

    expect_summary(rebuild({"--progress"}), 0);
    EXPECT_EQ(fake_.calls(), 3U);

    expect_summary(rebuild({"--progress", "--force"}), 3);
    EXPECT_EQ(fake_.calls(), 6U);

    write("skills/beta/SKILL.md", described_skill_md("Beta", "writes git commits") + "!");
    expect_summary(rebuild({"--progress"}), 1);
    ASSERT_EQ(fake_.calls(), 7U);
    EXPECT_EQ(fake_.requests()[6].body, R"({"input":"Beta\nwrites git commits","model":"test-model"})");
}

TEST_F(IndexRebuildTest, ATerminalSeesOneProgressLineRewrittenInPlace) {
    std::string command;
    for (const std::string& word : {std::string(plumewise_binary()), std::string("index"), std::string("rebuild")}) {
        command += "'" + word + "' ";
    }
    const testing::ProgramResult result = testing::run_program(
        {.argv = {"script", "-q", "-e", "-c", command, "/dev/null"}, .env = env_, .cwd = root_});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The terminal turns each line feed into a carriage return and a line feed.
    const std::string progress =
        "Found 3 skills to process\r\n\r\x1b[KProgress: [1/3] (33%)\r\x1b[KProgress: [2/3] (66%)"
        "\r\x1b[KProgress: [3/3] (100%)\r\nReindex completed\r\n  Total skills: 3\r\n  Indexed/updated: 3\r\n";
    EXPECT_NE(result.out.find(progress), std::string::npos) << result.out;
}

// An MCP server started in a terminal: the rebuild a tool call runs reports into its result and
// draws no progress line on the server's terminal.
TEST_F(IndexRebuildTest, AToolCallDrawsNoProgressOnTheServersTerminal) {
    const std::string script = R"(set -u
"$PLUMEWISE" mcp serve --port "$PORT" --enable-write 2>"$WORK/server.err" &
pid=$!
post() {
  curl -s --retry 20 --retry-connrefused --retry-delay 1 -D "$WORK/$1.headers" -o "$WORK/$1.body" -X POST \
    -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' "${@:3}" \
    "http://127.0.0.1:$PORT/mcp" --data-binary "$2"
}
post init '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"curl","version":"1"}}}'
session=$(sed -n 's/^[Mm]cp-[Ss]ession-[Ii]d: *//p' "$WORK/init.headers" | tr -d '\r')
post ready '{"jsonrpc":"2.0","method":"notifications/initialized"}' -H "Mcp-Session-Id: $session"
post call '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"plumewise_index_rebuild","arguments":{}}}' \
  -H "Mcp-Session-Id: $session"
kill "$pid"
wait "$pid"
)";
    const fs::path work = home_.home() / "work";
    fs::create_directories(work);
    std::ofstream(work / "serve.sh") << script;
    testing::Environment env = env_;
    env["PLUMEWISE"] = plumewise_binary();
    env["PORT"] = std::to_string(free_port());
    env["WORK"] = work.string();
    const testing::ProgramResult screen = testing::run_program(
        {.argv = {"script", "-q", "-e", "-c", "bash '" + (work / "serve.sh").string() + "'", "/dev/null"},
         .env = env,
         .cwd = root_});
    EXPECT_EQ(screen.out.find("Progress:"), std::string::npos) << screen.out;
    EXPECT_NE(screen.out.find("MCP server running"), std::string::npos) << screen.out;
    const std::string answer = testing::read_file(work / "call.body");
    EXPECT_NE(answer.find(R"("text":"Found 3 skills to process\n")"), std::string::npos) << answer;
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(IndexRebuildTest, RowsFollowTheSkillFolders) {
    ASSERT_EQ(rebuild().exit_code, 0);
    fs::remove_all(root_ / "skills/alpha");
    fs::rename(root_ / "skills/beta", root_ / "skills/delta");
    ASSERT_EQ(rebuild().exit_code, 0);
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"delta", "gamma"}));

    fs::remove(root_ / "skills/delta/SKILL.md");
    fs::remove(root_ / "skills/gamma/SKILL.md");
    const testing::ProgramResult emptied = rebuild({"--progress"});
    EXPECT_EQ(emptied.exit_code, 0) << emptied.err;
    EXPECT_EQ(emptied.out, "Found 0 skills to process\nNo skills found in " + (root_ / "skills").string() + "\n");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"delta", "gamma"}));
}

// A relative index_path names a file beside the manifest, whichever folder the commands run from.
TEST_F(IndexRebuildTest, TheIndexPathOfTheManifestMeansOneFileFromEveryFolder) {
    struct Case {
        std::string index_path;
        fs::path database;
    };
    const Case cases[] = {{"custom/idx.db", root_ / "custom/idx.db"},
                          {(home_.home() / "elsewhere/idx.db").string(), home_.home() / "elsewhere/idx.db"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index_path);
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                    "[tool.plumewise.embedding]\nopenai_base_url = \"" + fake_.base_url() + "/\"\n"
                                    "embedding_model = \"test-model\"\nindex_path = \"" + c.index_path + "\"\n");
        const auto run_in = [&](const fs::path& folder, std::vector<std::string> args) {
            args.insert(args.begin(), plumewise_binary());
            return testing::run_program({.argv = std::move(args), .env = env_, .cwd = folder});
        };
        const testing::ProgramResult rebuilt = run_in(root_, {"index", "rebuild"});
        ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
        EXPECT_EQ(index_rows(c.database).size(), 3U);

        const testing::ProgramResult found =
            run_in(root_ / "skills", {"skill", "search", "--local", "--embedding", "true", "--json", "PDF"});
        EXPECT_EQ(found.exit_code, 0) << found.err;
        EXPECT_NE(found.out.find("\"alpha\""), std::string::npos) << found.out;
        EXPECT_FALSE(fs::exists(root_ / "skills/custom"));
        EXPECT_FALSE(fs::exists(root_ / "skills/.plumewise/index.db"));
    }
}

TEST_F(IndexRebuildTest, SkillsDirNamesTheFolderToWalkIntoTheProjectsIndex) {
    write("other/solo/SKILL.md", described_skill_md("Solo", "stands alone"));
    const testing::ProgramResult result = rebuild({"--skills-dir", (root_ / "other").string(), "--progress"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Found 1 skills to process\n  Processing: solo (1/1)\n")) << result.out;
    EXPECT_EQ(index_rows(root_ / "skills/.plumewise/index.db").count("solo"), 1U);
    EXPECT_FALSE(fs::exists(root_ / "other/.plumewise"));

    const testing::ProgramResult missing = rebuild({"--skills-dir", (root_ / "nowhere").string()});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "Error: Configuration error: Skills directory does not exist: " + (root_ / "nowhere").string() +
                               "\n\n--skills-dir must point to an existing directory. Create it first, or omit "
                               "--skills-dir to use the default location.\n");
}

TEST_F(IndexRebuildTest, ASkillsFolderThatCannotBeListedFailsTheRebuild) {
    ASSERT_EQ(rebuild().exit_code, 0);
    fs::permissions(root_ / "skills", fs::perms::none);
    // Root reads every folder; without the two capabilities that allow it, mode 000 holds.
    std::vector<std::string> argv{plumewise_binary(), "index", "rebuild"};
    if (::geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    const testing::ProgramResult result = testing::run_program({.argv = argv, .env = env_, .cwd = root_});
    fs::permissions(root_ / "skills", fs::perms::owner_all);
    EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
    EXPECT_EQ(result.err, "Error: IO error: Permission denied\n");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(IndexRebuildTest, AFailingSkillIsLoggedAndTheOthersAreIndexed) {
    add_skill("beta", "Beta", "fake-fail:unauthorized");
    add_skill("gamma", "Gamma", "fake-fail:infinite");
    const testing::ProgramResult result = rebuild({"--progress"});
    expect_summary(result, 1);
    EXPECT_NE(result.err.find("Failed to reindex skill beta: OpenAI API error 401 Unauthorized: " +
                              std::string(testing::kUnauthorizedBody)),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Failed to reindex skill gamma: Failed to parse OpenAI response: "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("sk-e2e"), std::string::npos);
    EXPECT_EQ(row_ids(), std::vector<std::string>{"alpha"});

    // Every stored row still reads: a second run finds alpha unchanged and asks only for the others.
    expect_summary(rebuild({"--progress"}), 0);
    EXPECT_EQ(fake_.calls(), 5U);
}

TEST_F(IndexRebuildTest, WithoutAKeyTheRebuildIsSkipped) {
    env_.erase("OPENAI_API_KEY");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--no-progress"}, {"--force"}}) {
        const testing::ProgramResult result = rebuild(options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out,
                  "Reindex skipped: no embedding provider configured. Run 'plumewise cli doctor' for setup guidance.\n");
    }
    EXPECT_EQ(fake_.calls(), 0U);
}

TEST_F(IndexRebuildTest, ConflictingProgressOptionsTouchNothing) {
    ASSERT_EQ(rebuild().exit_code, 0);
    const std::map<std::string, std::string> before = rows();
    const testing::ProgramResult result = rebuild({"--progress", "--no-progress", "--force"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Validation error: --progress and --no-progress cannot be used together\n");
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(fake_.calls(), 3U);
}

}  // namespace
}  // namespace plumewise::e2e
