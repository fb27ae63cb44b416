#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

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
        use_endpoint(fake_.base_url());
        add_skill("alpha", "Alpha", "reads PDF files");
        add_skill("beta", "Beta", "writes git commits");
        add_skill("gamma", "Gamma", "plans sprints");
        env_["OPENAI_API_KEY"] = "sk-e2e";
    }

    void use_endpoint(const std::string& base_url) const {
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                    "[tool.plumewise.embedding]\nopenai_base_url = \"" + base_url + "/\"\n"
                                    "embedding_model = \"test-model\"\n");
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

    static std::string counts(std::size_t indexed, std::size_t unchanged, std::size_t removed = 0, std::size_t failed = 0) {
        return "Index rebuilt: " + std::to_string(indexed) + " indexed, " + std::to_string(unchanged) + " unchanged, " +
               std::to_string(removed) + " removed, " + std::to_string(failed) + " failed\n";
    }

    static void expect_summary(const testing::ProgramResult& result, std::size_t indexed) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::regex summary("Reindex completed\n  Total skills: 3\n  Indexed/updated: " + std::to_string(indexed) +
                                 "\n  Total time: [0-9]+\\.[0-9]{2}s\n" + counts(indexed, 3 - indexed) + "$");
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
    EXPECT_EQ(result.out, "Found 3 skills to process\n" + counts(3, 0));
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
    EXPECT_EQ(variable.out, "Found 3 skills to process\n" + counts(1, 2));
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
    EXPECT_NE(answer.find(R"("text":"Found 3 skills to process\nIndex rebuilt: 3 indexed, 0 unchanged, 0 removed, 0 failed\n")"),
              std::string::npos)
        << answer;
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

// A folder's rows live in its own index: the one a search with the same --skills-dir reads, and
// the search leaves no index behind where there is none.
TEST_F(IndexRebuildTest, SkillsDirRebuildsTheFolderOwnIndexThatItsSearchReads) {
    ASSERT_EQ(rebuild().exit_code, 0);
    write("other/solo/SKILL.md", described_skill_md("Solo", "reads PDF files alone"));
    const auto search = [&](const std::string& skills_dir) {
        return testing::run_program({.argv = {plumewise_binary(), "skill", "search", "--local", "--skills-dir", skills_dir,
                                              "--embedding", "true", "--json", "PDF"},
                                     .env = env_,
                                     .cwd = root_});
    };
    const testing::ProgramResult unindexed = search("other");
    EXPECT_EQ(unindexed.exit_code, 0) << unindexed.err;
    EXPECT_EQ(nlohmann::json::parse(unindexed.out), nlohmann::json::array());
    EXPECT_FALSE(fs::exists(root_ / "other/.plumewise")) << "a search creates no index";

    const testing::ProgramResult result = rebuild({"--skills-dir", (root_ / "other").string(), "--progress"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Found 1 skills to process\n  Processing: solo (1/1)\n")) << result.out;
    EXPECT_EQ(index_rows(root_ / "other/.plumewise/index.db").size(), 1U);
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"})) << "the project's index holds its own";

    // Relative, from inside the project, as a user types it.
    const testing::ProgramResult found = search("other");
    EXPECT_EQ(found.exit_code, 0) << found.err;
    const nlohmann::json hits = nlohmann::json::parse(found.out);
    ASSERT_EQ(hits.size(), 1U) << found.out;
    EXPECT_EQ(hits[0].at("id"), "solo");
    const nlohmann::json project_hits = nlohmann::json::parse(search("skills").out);
    EXPECT_EQ(project_hits.size(), 3U);
    EXPECT_EQ(project_hits[0].at("id"), "alpha") << "none of the other folder's";

    const testing::ProgramResult missing = rebuild({"--skills-dir", (root_ / "nowhere").string()});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.err.ends_with("Error: Configuration error: Skills directory does not exist: " +
                                      (root_ / "nowhere").string() +
                                      "\n\n--skills-dir must point to an existing directory. Create it first, or omit "
                                      "--skills-dir to use the default location.\n"))
        << missing.err;
}

// A row whose skill folder is gone goes at the next rebuild, wherever the folder was (here another
// folder indexed into the one file the settings name), while a skill the endpoint fails keeps its.
TEST_F(IndexRebuildTest, ARowWhoseSkillFolderIsGoneGoesAtTheNextRebuild) {
    const auto settings = [&](const std::string& base_url) {
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"
                                    "[tool.plumewise.embedding]\nopenai_base_url = \"" + base_url + "/\"\n"
                                    "embedding_model = \"test-model\"\nindex_path = \"shared.db\"\n");
    };
    settings(fake_.base_url());
    write("other/ops/SKILL.md", described_skill_md("Ops", "runs operations"));
    ASSERT_EQ(rebuild().exit_code, 0);
    ASSERT_EQ(rebuild({"--skills-dir", (root_ / "other").string()}).exit_code, 0);
    ASSERT_EQ(index_rows(root_ / "shared.db").size(), 4U);

    fs::remove_all(root_ / "other/ops");
    add_skill("alpha", "Alpha", "reads PDF files and forms");
    settings("http://127.0.0.1:" + std::to_string(free_port()) + "/v1");
    const testing::ProgramResult result = rebuild();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "Found 3 skills to process\n" + counts(0, 2, 1, 1));
    std::vector<std::string> ids;
    for (const auto& [id, embedding] : index_rows(root_ / "shared.db")) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "beta", "gamma"}));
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

// An endpoint that fails replaces no row, with or without --force: the rebuild says so once and
// fails, and a search on the right endpoint still finds every skill.
TEST_F(IndexRebuildTest, AFailingEndpointKeepsEveryRowAndFailsTheRebuildOnce) {
    ASSERT_EQ(rebuild().exit_code, 0);
    const std::map<std::string, std::string> before = rows();
    const std::string dead = "http://127.0.0.1:" + std::to_string(free_port()) + "/v1";
    const std::string hidden = "http://bob:secret@127.0.0.1:" + std::to_string(free_port()) + "/v1";
    add_skill("alpha", "Alpha", "reads PDF files and forms");
    struct Case {
        std::string base_url;
        std::vector<std::string> options;
        std::string shown_endpoint;
        std::string failed;  ///< "N of M"
        std::string out;
    };
    const Case cases[] = {
        {dead, {}, dead + "/embeddings", "1 of 3", "Found 3 skills to process\n" + counts(0, 2, 0, 1)},
        {dead, {"--force"}, dead + "/embeddings", "3 of 3", "Found 3 skills to process\n" + counts(0, 0, 0, 3)},
        {hidden, {"--force", "--no-progress"}, "http://***@" + hidden.substr(hidden.find('@') + 1) + "/embeddings",
         "3 of 3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_url + (c.options.empty() ? "" : " " + c.options.front()));
        use_endpoint(c.base_url);
        const testing::ProgramResult result = rebuild(c.options);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, c.out);
        const std::string endpoint = std::regex_replace(c.shown_endpoint, std::regex(R"([.*])"), R"(\$&)");
        const std::regex line("Error: Could not index " + c.failed + " skills: " + endpoint +
                              " failed; they keep their previous index rows\\. First failure \\((alpha|beta|gamma)\\): "
                              "OpenAI API request failed: [^\n]+\n");
        EXPECT_TRUE(std::regex_match(result.err, line)) << result.err;
        EXPECT_EQ(result.err.find("secret"), std::string::npos);
        EXPECT_EQ(rows(), before);
    }

    use_endpoint(fake_.base_url());
    const testing::ProgramResult found =
        testing::run_program({.argv = {plumewise_binary(), "skill", "search", "--local", "--embedding", "true", "--json", "PDF"},
                              .env = env_,
                              .cwd = root_});
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_NE(found.out.find("\"alpha\""), std::string::npos) << found.out;
}

// An endpoint that never answers is asked once: the rebuild ends after that one time-out (shortened
// here from the minute a user would wait), the skills it did not try keep their rows and fail.
TEST_F(IndexRebuildTest, AnEndpointThatNeverAnswersIsAskedOnce) {
    for (int i = 0; i < 17; ++i) add_skill("extra" + std::to_string(i), "Extra", "number " + std::to_string(i));
    ASSERT_EQ(rebuild().exit_code, 0);
    const std::map<std::string, std::string> before = rows();
    ASSERT_EQ(before.size(), 20U);
    const std::size_t calls = fake_.calls();
    for (const auto& [id, embedding] : before) {
        add_skill(id, id, "now " + testing::failure_marker(testing::EmbeddingFailure::Stall));
    }

    env_["PLUMEWISE_TEST_EMBEDDING_TIMEOUT_MS"] = "300";
    const auto started = std::chrono::steady_clock::now();
    const testing::ProgramResult result = rebuild();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(70));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "Found 20 skills to process\n" + counts(0, 0, 0, 20));
    const std::regex line("Error: Could not index 20 of 20 skills: [^ ]+ failed; they keep their previous index rows\\. "
                          "First failure \\([a-z0-9]+\\): OpenAI API request failed: [^\n]*timed out[^\n]*; endpoint not "
                          "answering; 19 skills not tried, they keep their rows\n");
    EXPECT_TRUE(std::regex_match(result.err, line)) << result.err;
    EXPECT_EQ(fake_.calls(), calls + 1);
    EXPECT_EQ(rows(), before);
}

// After a package change the reindex never fails the command: it warns once, in either form.
TEST_F(IndexRebuildTest, APackageChangeSucceedsAndWarnsOnceWhenTheEndpointFails) {
    use_endpoint("http://127.0.0.1:" + std::to_string(free_port()) + "/v1");
    write("src/delta/SKILL.md", described_skill_md("delta", "comes fourth"));
    write("src/omega/SKILL.md", described_skill_md("omega", "comes last"));
    const auto add = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {plumewise_binary(), "skill", "add"});
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = root_});
    };
    const testing::ProgramResult text = add({"./src/delta"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_TRUE(text.err.starts_with("[WARNING] Auto-reindex after 'add' failed: Could not index 4 of 4 skills: ")) << text.err;
    EXPECT_EQ(text.err.find("Failed to reindex skill"), std::string::npos) << text.err;

    const testing::ProgramResult json = add({"./src/omega", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json indexing = nlohmann::json::parse(json.out).at("indexing");
    EXPECT_EQ(indexing.at("outcome"), "failed");
    EXPECT_TRUE(indexing.at("diagnostic").get<std::string>().starts_with(
        "auto-reindex after 'add' failed: Could not index 5 of 5 skills: "))
        << indexing;
}

// The reindex after an add: a text add says nothing of it unless it could not run, the document
// says how it went, and the rows show that it ran.
TEST_F(IndexRebuildTest, AnAddReindexesAndReportsHowItWent) {
    const std::string ok_line = "Updated skill-project.toml and skills.lock\n";
    struct Case {
        std::string name;
        bool key;
        std::vector<std::string> options;
        std::string text_tail;
        nlohmann::json indexing;
        bool indexed;
    };
    const std::vector<Case> cases = {
        {"indexed", true, {}, ok_line, {{"outcome", "succeeded"}, {"count", 1}, {"diagnostic", nullptr}}, true},
        {"keyless", false, {},
         ok_line + "Reindex skipped: no embedding provider configured. Run 'plumewise cli doctor' for setup guidance.\n",
         {{"outcome", "skipped"}, {"count", 0}, {"diagnostic", "no embedding provider configured"}}, false},
        {"unasked", true, {"--no-reindex"}, ok_line,
         {{"outcome", "skipped"}, {"count", 0}, {"diagnostic", "disabled by --no-reindex"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key) {
            env_["OPENAI_API_KEY"] = "sk-e2e";
        } else {
            env_.erase("OPENAI_API_KEY");
        }
        const auto add = [&](const std::string& skill, std::vector<std::string> more) {
            write("src/" + skill + "/SKILL.md", described_skill_md(skill, "added as " + c.name));
            std::vector<std::string> argv{plumewise_binary(), "skill", "add", "./src/" + skill};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            argv.insert(argv.end(), more.begin(), more.end());
            return testing::run_program({.argv = std::move(argv), .env = env_, .cwd = root_});
        };
        const testing::ProgramResult text = add(c.name + "-text", {});
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_TRUE(text.out.ends_with(c.text_tail)) << text.out;
        EXPECT_EQ(text.err, "");
        const testing::ProgramResult json = add(c.name + "-json", {"--json"});
        EXPECT_EQ(json.exit_code, 0) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out).at("indexing"), c.indexing);
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(rows().contains(c.name + "-text"), c.indexed);
        EXPECT_EQ(rows().contains(c.name + "-json"), c.indexed);
    }
}

// The endpoint answering some skills with an error: the others are indexed, the failed ones keep
// what they had, and the one line names the first cause.
TEST_F(IndexRebuildTest, SkillsTheEndpointRefusesKeepTheirRowsAndTheOthersAreIndexed) {
    ASSERT_EQ(rebuild().exit_code, 0);
    const std::map<std::string, std::string> before = rows();
    write("skills/alpha/SKILL.md", "---\nname: Alpha\ndescription: >\n  reads PDF files\n  and forms\nmetadata:\n  owner: docs\n---\n# Alpha\n");
    write("skills/beta/SKILL.md", "---\nname: Beta\ndescription: fake-fail:unauthorized\n---\n");
    write("skills/gamma/SKILL.md", "---\nname: Gamma\ndescription: fake-fail:infinite\n---\n");
    const testing::ProgramResult result = rebuild({"--progress"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.ends_with(counts(1, 0, 0, 2))) << result.out;
    EXPECT_TRUE(result.err.starts_with("Error: Could not index 2 of 3 skills: " + fake_.base_url() +
                                       "/embeddings failed; they keep their previous index rows. First failure (beta): "
                                       "OpenAI API error 401 Unauthorized: " + std::string(testing::kUnauthorizedBody)))
        << result.err;
    EXPECT_EQ(result.err.find("Failed to reindex skill"), std::string::npos) << "said once, not per skill";
    EXPECT_EQ(result.err.find("sk-e2e"), std::string::npos);
    const std::map<std::string, std::string> after = rows();
    EXPECT_NE(after.at("alpha"), before.at("alpha"));
    EXPECT_EQ(after.at("beta"), before.at("beta"));
    EXPECT_EQ(after.at("gamma"), before.at("gamma"));
}

// A skill whose own file does not read is the skill's fault, not the endpoint's: its warning names
// it, it counts as failed, and the rebuild succeeds.
TEST_F(IndexRebuildTest, ASkillThatDoesNotReadIsNamedAndTheRebuildSucceeds) {
    write("skills/beta/SKILL.md", "---\nname: Beta\ndescription: \xff\n---\n");
    const testing::ProgramResult result = rebuild();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Found 3 skills to process\n" + counts(2, 0, 0, 1));
    EXPECT_NE(result.err.find("Failed to reindex skill beta: "), std::string::npos) << result.err;
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"alpha", "gamma"}));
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
