/*
 * Each test builds a throwaway project on disk, runs the real program as a child process and
 * compares its exit code, standard output and standard error with exact or partial text. The base
 * fixture lays down a manifest and three skills, and tests add skills, settings or environment
 * variables before they search, because each run reads the project afresh from its folder. The
 * derived fixture adds repositories, which take part only once a test writes them into the
 * manifest. Semantic tests must also rebuild the index after the last skill is added and before
 * the first search.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// A project with three installed skills, two of them about reviews.
class SkillSearchTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so root_ is ready for the writes. The
    // expected counts rest on these texts: "review" occurs in two skills and not in the planner,
    // so a new skill here that mentions reviews would change several tests.
    SkillSearchTest() {
        write_manifest("");
        add_skill("code-review", described_skill_md("Code Review", "Reviews pull requests"));
        // The ampersand and angle brackets must come out unchanged in the table and grid but
        // escaped in XML, so this description serves all three checks.
        add_skill("doc-review", described_skill_md("Docs", "Review docs & <notes>"));
        add_skill("planner", described_skill_md("Planner", "Plans sprints"));
    }

    // Missing parent folders are created first, since opening a file stream does not create them.
    // An existing file is replaced, and the temporary stream closes at the end of the statement,
    // so the content has left its buffer before the program is started.
    void write(const fs::path& path, const std::string& content) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // The whole manifest is replaced on each call, so settings from an earlier call are lost. The
    // extra text lands inside the [tool.plumewise] table unless it opens a table of its own, which
    // is why callers start it with a header.
    void write_manifest(const std::string& more) const {
        write(root_ / "skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n" + more);
    }
    // The folder name is what the results report as the skill's ID, while the name comes from the
    // text: folder "doc-review" is listed with the name "Docs". Adding the same folder twice
    // overwrites the first text.
    void add_skill(const std::string& folder, const std::string& text) const {
        write(root_ / "skills" / folder / "SKILL.md", text);
    }

    // The fixed words go in front, so {"--local", "review"} runs as "<binary> skill search --local
    // review". The program finds the project through its working directory, and env_ is read at
    // each call, so a variable set by a test reaches the searches after it.
    testing::ProgramResult search(Words args) const {
        args.insert(args.begin(), {plumewise_binary(), "skill", "search"});
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = root_});
    }

    // This must stay the first member: root_ and env_ are computed from it, and members are
    // initialised in the order of declaration.
    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
    // Tests may add variables here without affecting one another, because the framework builds a
    // new fixture object for every test.
    testing::Environment env_ = home_.environment();
};

TEST_F(SkillSearchTest, LocalKeywordSearchPrintsEachFormat) {
    // Each run of dashes is the widest cell of its column plus one space on either side:
    // "code-review" has 11 characters, so the first run has 13.
    const std::string border = "+-------------+-------------+-----------------------+--------+------------+";
    const testing::ProgramResult table = search({"--local", "review"});
    EXPECT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(table.err, "");
    // A keyword hit scores a flat 1.000 wherever the word was found. The second skill's name is
    // "Docs", so it matches without its name containing the query.
    EXPECT_EQ(table.out, "Found 2 skills matching 'review':\n\n" + border +
                             "\n| ID          | Name        | Description           | Source | Similarity |\n" + border +
                             "\n| code-review | Code Review | Reviews pull requests | local  | 1.000      |"
                             "\n| doc-review  | Docs        | Review docs & <notes> | local  | 1.000      |\n" +
                             border + "\n");

    // The format name is accepted in capitals.
    const testing::ProgramResult grid = search({"--local", "review", "--format", "GRID"});
    EXPECT_EQ(grid.exit_code, 0) << grid.err;
    EXPECT_EQ(grid.out, "Found 2 skills matching 'review':\n\n  - Code Review: Reviews pull requests (local) [1.000]\n"
                        "  - Docs: Review docs & <notes> (local) [1.000]\n\n");

    const testing::ProgramResult xml = search({"--local", "review", "-f", "xml"});
    EXPECT_NE(xml.out.find("    <description>Review docs &amp; &lt;notes&gt;</description>\n"), std::string::npos)
        << xml.out;
    // XML leaves the version out, although the JSON form of the same skill below carries it.
    EXPECT_EQ(xml.out.find("<version>"), std::string::npos);

    const testing::ProgramResult json = search({"--local", "review", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::ordered_json items = nlohmann::ordered_json::parse(json.out);
    ASSERT_EQ(items.size(), 2u);
    // The nested braces become a JSON object because every element is a pair that starts with a
    // string. Both sides are ordered, so the comparison also fixes the order of the keys. A local
    // skill has null for repository and install command, yet the keys are still present.
    const nlohmann::ordered_json expected = {
        {"id", "code-review"},     {"name", "Code Review"},
        {"description", "Reviews pull requests"},
        {"source", "local"},       {"similarity", 1.0},
        {"path", (root_ / "skills/code-review").string()},
        {"repository", nullptr},   {"version", "1.0.0"},
        {"install_command", nullptr}};
    EXPECT_EQ(items[0], expected);

    EXPECT_EQ(search({"--local", "zzz"}).out, "No skills found matching 'zzz'\n");
    // The upper limit is inclusive: 1000 passes here, while 1001 is refused in the next test.
    EXPECT_EQ(search({"--local", "review", "--limit", "1000"}).exit_code, 0);
}

// Comparing the whole of standard error shows that one message is printed per run, so a case with
// several mistakes reveals which check comes first.
TEST_F(SkillSearchTest, OptionChecksRunInOrderAsConfigurationErrors) {
    struct Case {
        Words args;
        std::string message;
    };
    // With 1001 and both --local and --remote, the limit is reported, so that check precedes the
    // conflict. A query of spaces counts as empty. Values differ in how they are read: "TRUE" is
    // refused for --embedding, "BOGUS" is lowered before it is quoted, and "CSV " is quoted with
    // its capitals and trailing space.
    const Case cases[] = {
        {{"   "}, "Search query must not be empty"},
        {{"q", "--limit", "1001"}, "--limit must be between 1 and 1000"},
        {{"q", "--local", "--remote", "--limit", "1001"}, "--limit must be between 1 and 1000"},
        {{"q", "--local", "--remote"}, "--local and --remote cannot be used together"},
        {{"q", "--local", "--repository", "r"},
         "--repository is only valid for remote search; omit --local or --repository"},
        {{"q", "--json", "--format", "json"}, "--json and --format cannot be used together; use one output selector"},
        {{"q", "--embedding", "true"}, "--embedding requires --local; remote search does not use embeddings"},
        {{"q", "--paths"}, "--paths requires --local; use 'plumewise skill search --local --paths <query>'"},
        {{"q", "--content", "full"},
         "--content is only valid with --local. Use 'plumewise skill search --local --paths --content <mode> "
         "<query>'."},
        {{"q", "--local", "--embedding", "TRUE"}, "Invalid --embedding value 'TRUE': must be true, false, or auto"},
        {{"q", "--local", "--paths", "--content", "BOGUS"},
         "Invalid --content value 'bogus': must be none, preview, or full"},
        {{"q", "--local", "--content", "preview"},
         "--content requires --paths so returned content has a resolved file context."},
        {{"q", "--format", "yaml"}, "Invalid format 'yaml'. Supported formats: table, json, grid, xml"},
        {{"q", "--format", "CSV "}, "Invalid format 'CSV '. Supported formats: table, json, grid, xml"},
    };
    // The trace adds the expected message to a failure, which is the only way to tell which case
    // of the loop broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::ProgramResult result = search(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "Error: Configuration error: " + c.message + "\n");
    }

    // These are the accepted neighbours of the refused cases: --content ignores case once --paths
    // is given, and so does --format.
    EXPECT_EQ(search({"q", "--local", "--paths", "--content", "FULL"}).exit_code, 0);
    EXPECT_EQ(search({"q", "--local", "--paths", "--format", "yaml"}).exit_code, 0) << "--paths ignores --format";
    EXPECT_EQ(search({"review", "--local", "--format", "JSON"}).exit_code, 0);
    // Values below 1 take a different route from values above 1000. They end with exit code 1 and
    // an error[E004] message, not with code 2 and a configuration error, so the two bounds cannot
    // share one table of cases.
    for (const auto& [limit, text] : {std::pair<Words, std::string>{{"-l", "0"}, "0"}, {{"--limit", "-3"}, "-3"}}) {
        Words args{"q"};
        args.insert(args.end(), limit.begin(), limit.end());
        const testing::ProgramResult result = search(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("error[E004]: value " + text + " for '--limit' is below minimum 1"), std::string::npos)
            << result.err;
    }
}

// The manifest of the fixture has no embedding table. An explicit "true" then fails, "auto" warns
// and falls back to text search, and "false" or no option searches by text without a word.
TEST_F(SkillSearchTest, WithoutEmbeddingSettingsOnlyAnExplicitChoiceIsAnswered) {
    const testing::ProgramResult required = search({"--local", "--embedding", "true", "review"});
    EXPECT_EQ(required.exit_code, 1);
    EXPECT_EQ(required.err, "Error: skill search --local --embedding true requires an embedding provider. Run "
                            "'plumewise cli doctor' for setup guidance.\n");

    const testing::ProgramResult automatic = search({"--local", "--embedding", "auto", "review"});
    EXPECT_EQ(automatic.exit_code, 0);
    EXPECT_EQ(automatic.err, "[WARNING] Semantic search requires an embedding provider; falling back to text search\n");
    const testing::ProgramResult plain = search({"--local", "review"});
    EXPECT_EQ(plain.err, "");
    // Equal output means that the fallback warning goes to standard error alone and leaves the
    // results as a plain keyword search prints them.
    EXPECT_EQ(automatic.out, plain.out);
    EXPECT_EQ(search({"--local", "--embedding", "false", "review"}).out, plain.out);
}

TEST_F(SkillSearchTest, SemanticSearchRanksByTheIndexAndReportsAFailingEndpoint) {
    // The fake has to exist before the manifest is written, which needs its address, and has to
    // stay alive through the searches as well as the rebuild, because each query is embedded too.
    const FakeEmbeddingsProcess fake;
    write_manifest("[tool.plumewise.embedding]\nopenai_base_url = \"" + fake.base_url() +
                   "\"\nembedding_model = \"test-model\"\n");
    // Set before the rebuild, so that the rebuild and the later searches run with the same key.
    env_["OPENAI_API_KEY"] = "sk-e2e";
    const testing::ProgramResult rebuilt =
        testing::run_program({.argv = {plumewise_binary(), "index", "rebuild"}, .env = env_, .cwd = root_});
    ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;

    // No --embedding option is needed once a provider is configured. All three skills come back,
    // even the planner, which a keyword search for this text would have left out.
    const testing::ProgramResult ranked = search({"--local", "review pull requests", "--json"});
    ASSERT_EQ(ranked.exit_code, 0) << ranked.err;
    const nlohmann::json items = nlohmann::json::parse(ranked.out);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["id"], "code-review");
    // Equal neighbours are allowed, so only the descending order is fixed and not the exact scores
    // of the fake.
    EXPECT_GE(items[0]["similarity"].get<double>(), items[1]["similarity"].get<double>());
    EXPECT_GE(items[1]["similarity"].get<double>(), items[2]["similarity"].get<double>());
    EXPECT_LT(items[0]["similarity"].get<double>(), 1.0) << "scores are the index's, not the keyword search's 1.0";

    // The marker inside the query makes the fake refuse that one request. No skill text contains
    // it, so the rebuild above was not affected. A configured provider that fails ends the search
    // with an error and no output, unlike a missing one, which falls back to text.
    const testing::ProgramResult failed = search({"--local", "review fake-fail:unauthorized"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is left open.
    EXPECT_EQ(failed.err.rfind("Error: Validation error: Failed to generate query embedding: ", 0), 0u) << failed.err;
}

// The scan's threads follow what the process is given; with one processor, or with no thread the
// system will give (each thread's stack would be larger than the machine's memory), the same
// search answers the same, and never waits for a thread that did not start.
TEST_F(SkillSearchTest, SemanticSearchAnswersTheSameWhateverThreadsTheProcessIsGiven) {
    const FakeEmbeddingsProcess fake;
    write_manifest("[tool.plumewise.embedding]\nopenai_base_url = \"" + fake.base_url() +
                   "\"\nembedding_model = \"test-model\"\n");
    // With the three skills of the fixture this makes 43, below the limit of 50 used in the
    // searches, so no result is cut off and the whole ranking is compared.
    for (int i = 0; i < 40; ++i) {
        add_skill("helper-" + std::to_string(i), described_skill_md("Helper " + std::to_string(i), "Helps with task " +
                                                                        std::to_string(i) + " of the review"));
    }
    env_["OPENAI_API_KEY"] = "sk-e2e";
    // The index is built once, without restrictions, so the runs below can differ only in how the
    // search itself executes.
    ASSERT_EQ(testing::run_program({.argv = {plumewise_binary(), "index", "rebuild"}, .env = env_, .cwd = root_})
                  .exit_code,
              0);
    const testing::ProgramResult unlimited = search({"--local", "review pull requests", "--json", "--limit", "50"});
    ASSERT_EQ(unlimited.exit_code, 0) << unlimited.err;
    // The mask holds the processors this process may use, which need not include number 0, and
    // taskset fails when asked for one that is not available. The loop below ends because a
    // running process has at least one bit set.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first_cpu = 0;
    while (!CPU_ISSET(first_cpu, &allowed)) ++first_cpu;
    // In "sh -c", the first argument after the script becomes $0 and the rest "$@", so the script
    // receives the binary and its arguments without quoting them again. The exec replaces the
    // shell, so the time limit applies to the program itself. The stack limit counts kibibytes, so
    // 100000000 is about 95 GiB for each thread.
    const struct {
        const char* name;
        std::string shell_prefix;
    } cases[] = {
        {"one processor", "exec taskset -c " + std::to_string(first_cpu) + " \"$0\" \"$@\""},
        {"no thread", "ulimit -s 100000000 && exec \"$0\" \"$@\""},
    };
    for (const auto& [name, shell_prefix] : cases) {
        // The time limit turns a search that hangs into a failed expectation, so the test run
        // itself does not get stuck.
        const testing::ProgramResult limited = testing::run_program(
            {.argv = {"/bin/sh", "-c", shell_prefix, plumewise_binary(), "skill", "search", "--local",
                      "review pull requests", "--json", "--limit", "50"},
             .env = env_,
             .cwd = root_,
             .time_limit = std::chrono::seconds(30)});
        EXPECT_FALSE(limited.timed_out) << name;
        EXPECT_EQ(limited.exit_code, 0) << name << ": " << limited.err;
        // The text must be identical, so the order, the scores and the layout may not depend on
        // the number of threads.
        EXPECT_EQ(limited.out, unlimited.out) << name;
    }
}

TEST_F(SkillSearchTest, PathsPrintTheResolverDocument) {
    // A separate folder outside the project, so that the two links below really lead out of it.
    testing::ScratchDir outside;
    const std::string head = "---\nname: Paths\n---\n";
    add_skill("long-paths", head + numbered_lines(30));
    fs::create_directories(outside.path() / "linked");
    write(outside.path() / "linked/SKILL.md", described_skill_md("Linked paths", "A linked checkout"));
    write(outside.path() / "notes/n.md", "n");
    // The skill folder itself is a link. That is accepted, and its paths are reported at the
    // target.
    fs::create_symlink(outside.path() / "linked", root_ / "skills/linked");
    add_skill("deep", described_skill_md("Deep paths", "Its references lead away"));
    // Here the skill is a real folder but its references leave it. Only that path is refused: the
    // skill stays in the results with a null references path.
    fs::create_symlink(outside.path() / "notes", root_ / "skills/deep/references");
    // The expected paths are canonical because the program reports them with links resolved, and
    // the scratch folder may itself lie behind a link. The call needs existing paths, so it comes
    // after the files are made.
    const std::string away = fs::canonical(outside.path()).string();
    const std::string skills = fs::canonical(root_ / "skills").string();

    const testing::ProgramResult result = search({"--local", "--paths", "--content", "preview", "paths"});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(document["query"], "paths");
    EXPECT_EQ(document["scope"], "local");
    std::map<std::string, nlohmann::ordered_json> by_id;
    // Keying by ID frees the checks from the order of the results. The size check that follows
    // matters, because indexing a map with a missing ID would add a null entry.
    for (const auto& item : document["results"]) by_id[item["skill_id"]] = item;
    ASSERT_EQ(by_id.size(), 3u) << result.out;
    EXPECT_EQ(by_id["linked"]["skill_root_path"], away + "/linked");
    EXPECT_EQ(by_id["linked"]["skill_md_path"], away + "/linked/SKILL.md");
    EXPECT_EQ(by_id["deep"]["skill_root_path"], skills + "/deep");
    EXPECT_EQ(by_id["deep"]["references_dir_path"], nullptr);
    // The warning names the path as it stands in the project, not the target of the link, and the
    // run still exits with 0.
    EXPECT_NE(result.err.find("RESOLVE_PATH_ESCAPE: path '" + (root_ / "skills/deep/references").string() +
                              "' validation failed: "),
              std::string::npos)
        << result.err;
    const std::string preview = by_id["long-paths"]["content_preview"];
    // Newlines separate lines, so 22 of them make 23 lines. The file has 33, three of front matter
    // and thirty numbered, so the preview is a shortened text.
    EXPECT_EQ(std::count(preview.begin(), preview.end(), '\n') + 1, 23);
    EXPECT_EQ(by_id["long-paths"]["content_full"], nullptr);
    // The allowed root is given as configured, without resolving links, unlike the skill paths
    // above.
    EXPECT_EQ(document["allowed_roots"][0], (root_ / "skills").string());
}

TEST_F(SkillSearchTest, FullContentStopsAtItsLimit) {
    // The size is that of the whole file: the front matter of "fits" takes 38 bytes, so 511962
    // letters follow to reach 512000. The size must not be smaller than the front matter, or the
    // unsigned subtraction would wrap around.
    const auto sized = [](const std::string& name, std::size_t size) {
        const std::string head = "---\nname: " + name + "\ndescription: sized\n---\n";
        return head + std::string(size - head.size(), 'x');
    };
    // One byte apart, on either side of the limit, which is inclusive.
    add_skill("fits", sized("fits", 512000));
    add_skill("over", sized("over", 512001));

    const testing::ProgramResult result = search({"--local", "--paths", "--content", "full", "sized"});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.out);
    std::map<std::string, nlohmann::json> by_id;
    for (const auto& item : document["results"]) by_id[item["skill_id"]] = item;
    EXPECT_EQ(by_id.at("fits")["content_full"].get<std::string>().size(), 512000u);
    // Too large a file gives null and a warning, not a shortened text or a failed run. The lookup
    // with at() throws for a missing ID, so an absent skill cannot pass for a null content.
    EXPECT_EQ(by_id.at("over")["content_full"], nullptr);
    EXPECT_NE(result.err.find("RESOLVE_CONTENT_TOO_LARGE: '" + (root_ / "skills/over/SKILL.md").string() +
                              "' exceeds 512000 bytes"),
              std::string::npos)
        << result.err;
}

// Repositories beside the project: a catalogue folder and a git marketplace that answer, an
// HTTP registry that answers with nothing and a ZIP host on a closed port that fails.
class RemoteSkillSearchTest : public SkillSearchTest {
protected:
    // The base constructor has already written the local skills and a manifest without
    // repositories. The daemon was started with the members, before this body, so it has to serve
    // a repository that is created afterwards.
    RemoteSkillSearchTest() {
        write(catalogue_.path() / "lint/SKILL.md", "---\nname: lint\ndescription: Lints review comments\nversion: 1.2.0\n---\n");
        repos_.create("market").commit(
            {{"marketplace.json", R"({"name": "m", "plugins": [{"name": "p", "skills": ["pdf"]}]})"},
             {"pdf/SKILL.md", "---\nname: pdf\ndescription: Review PDF files\nversion: 2.0.0\n---\n"}});
        registry_.start();
    }

    // The result is manifest text for write_manifest, which replaces the file. The failing
    // repository is optional, because its presence alone turns every unrestricted search into an
    // incomplete one with exit code 1.
    std::string repositories(bool with_failing) const {
        std::string text = repository("catalogue", "local", "path", catalogue_.path().string(), 1) +
                           repository("market", "git-marketplace", "url", daemon_.url("market"), 2) +
                           repository("registry", "http-registry", "index_url", registry_.url("/index"), 3);
        if (with_failing) text += repository("down", "zip-url", "zip_url", "http://127.0.0.1:1/skills", 0);
        return text;
    }
    // Each type keeps its location under a different key, such as path or index_url, so the key is
    // a parameter. Values are placed between quotes as they are, so they must not contain quotes
    // or backslashes.
    static std::string repository(const std::string& name, const std::string& type, const std::string& key,
                                  const std::string& value, int priority) {
        return "[[tool.plumewise.repositories]]\nname = \"" + name + "\"\ntype = \"" + type + "\"\n" + key + " = \"" +
               value + "\"\npriority = " + std::to_string(priority) + "\n";
    }

    testing::ScratchDir catalogue_;
    testing::GitRepos repos_;
    // Declared after the repositories it is built from, so it is also destroyed before them.
    testing::GitDaemon daemon_{repos_};
    testing::TestHttpServer registry_;
};

TEST_F(RemoteSkillSearchTest, WithoutRepositoriesTheSearchIsRefused) {
    const testing::ProgramResult result = search({"review"});
    EXPECT_EQ(result.exit_code, 1);
    // Missing repositories exit with 1, although the message has the same prefix as the option
    // errors that exit with 2.
    EXPECT_EQ(result.err, "Error: Configuration error: No repositories configured. Add one with 'plumewise repo add'.\n");
}

TEST_F(RemoteSkillSearchTest, AnsweringRepositoriesPrintTheirSkillsWithInstallLines) {
    write_manifest(repositories(false));
    // Remote results have no similarity column, so the table is narrower than the local one.
    const std::string border = "+------+------+-----------------------+-----------+";
    const testing::ProgramResult table = search({"review"});
    EXPECT_EQ(table.exit_code, 0) << table.err;
    // Both skills match through their descriptions. The version has no column of its own and
    // appears only in the install line, which also names the repository that answered.
    EXPECT_EQ(table.out, "Found 2 skills matching 'review':\n\n" + border +
                             "\n| ID   | Name | Description           | Source    |\n" + border +
                             "\n| lint | lint | Lints review comments | catalogue |"
                             "\n| pdf  | pdf  | Review PDF files      | market    |\n" +
                             border +
                             "\nInstall lint: plumewise skill add lint@1.2.0 --repository catalogue"
                             "\nInstall pdf: plumewise skill add pdf@2.0.0 --repository market\n");

    // Naming one repository drops the lint skill, which would match as well but lives in the
    // catalogue.
    const testing::ProgramResult xml = search({"review", "--format", "xml", "--repository", "market"});
    EXPECT_EQ(xml.exit_code, 0) << xml.err;
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n  <skill id=\"pdf\" source=\"market\">\n"
                       "    <name>pdf</name>\n    <description>Review PDF files</description>\n"
                       "    <repository>market</repository>\n  </skill>\n</skills>\n\n");
    // With no match, the remote grid is a single empty line, not the "No skills found" sentence of
    // the local search.
    EXPECT_EQ(search({"nothing-like-it", "--format", "grid"}).out, "\n");
}

// What the other repositories found is still printed, and the exit code and the error line tell
// that something is lacking.
TEST_F(RemoteSkillSearchTest, AFailingRepositoryMakesThePrintedResultIncomplete) {
    write_manifest(repositories(true));

    const testing::ProgramResult text = search({"lint", "--remote"});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.out.rfind("Found 1 skill matching 'lint':\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("Install lint: plumewise skill add lint@1.2.0 --repository catalogue\n"), std::string::npos);
    EXPECT_EQ(text.err.rfind("Error: Repository error: Search results are incomplete: down: ", 0), 0u) << text.err;
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1);

    // In JSON the failing repository is named in the document, so the error line stays short and
    // does not repeat it.
    const testing::ProgramResult json = search({"lint", "--json"});
    EXPECT_EQ(json.exit_code, 1);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["outcome"], "partial");
    ASSERT_EQ(document["failures"].size(), 1u);
    EXPECT_EQ(document["failures"][0]["repository"], "down");
    ASSERT_EQ(document["results"].size(), 1u);
    EXPECT_EQ(document["results"][0]["install_command"], "plumewise skill add lint@1.2.0 --repository catalogue");
    EXPECT_EQ(json.err, "Error: Repository error: Search results are incomplete\n");

    // When the only repository asked fails, the message is that the search failed, not that its
    // results are incomplete.
    const testing::ProgramResult named = search({"lint", "--repository", "down"});
    EXPECT_EQ(named.exit_code, 1);
    EXPECT_EQ(named.err.rfind("Error: Repository error: Search on 'down' failed: ", 0), 0u) << named.err;
}

}  // namespace
}  // namespace plumewise::e2e
