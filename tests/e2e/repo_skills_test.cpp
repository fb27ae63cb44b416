// `repo skills` run like a user: an HTTP registry fake on two ports (two origins) that logs what
// it is asked and with which Authorization, credential command scripts, and a git daemon
// marketplace whose catalogue has the layout `marketplace create` writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// A string_view cannot be joined to a std::string with + here, so the tests wrap it in std::string
// first.
constexpr std::string_view kSearchPath = "/api/v1/registry/index/skills";

// 51 bytes: one over the column's width.
const std::string kLongDescription = "Turns every spreadsheet into a tidy summary report!";

// The two entries differ in their optional parts: the first has a date and no `versions`, the
// second a null date and a `versions` list. Its description holds characters that XML must escape.
// This must stay below kLongDescription, as objects in one source file are initialised in order of
// definition.
const std::string kSummaries = R"([
  {"id": "acme/sheets", "scope": "acme", "name": "sheets", "description": ")" + kLongDescription +
                               R"(", "latest_version": "1.4.0", "published_at": "2026-03-01T10:20:30Z"},
  {"id": "acme/pdf", "scope": "acme", "name": "pdf", "description": "Reads <PDF> & more", "latest_version": "2.0.0-rc.1",
   "published_at": null, "versions": ["2.0.0-rc.1", "1.0.0"]}
])";

// What a fake registry saw: the request target and the Authorization value, "-" when none.
class RequestLog {
public:
    // The target includes the query string, so tests can compare which parameters were sent and in
    // what order. A line reads like "/elsewhere -" when no token came along.
    void add(const httplib::Request& request) {
        const std::lock_guard guard(mutex_);
        lines_.push_back(request.target + " " +
                         (request.has_header("Authorization") ? request.get_header_value("Authorization") : "-"));
    }
    // Empties the log as it returns it, so each check sees only the requests made since the
    // previous take(). A test that skips a take() carries those lines into its next check.
    std::vector<std::string> take() {
        const std::lock_guard guard(mutex_);
        return std::exchange(lines_, {});
    }

private:
    // Handlers add lines from server threads while the test thread takes them, so lines_ is
    // touched only under this lock.
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RepoSkillsTest : public ::testing::Test {
protected:
    RepoSkillsTest() {
        // The path's first word chooses the answer.
        registry_.routes().Get(R"(/(\w+)/api/v1/registry/index/skills)", [this](const auto& request, auto& response) {
            // Logged before the answer is chosen, so error answers and each hop of a redirect
            // chain are counted as well.
            log_.add(request);
            answer(request.matches[1].str(), response);
        });
        // Whatever path is asked, this server sends the client back to the registry's /ok index.
        // The `away` mode therefore makes a round trip: registry, other origin, registry.
        other_.routes().Get(R"(/.*)", [this](const auto& request, auto& response) {
            other_log_.add(request);
            response.set_redirect(registry_.url("/ok" + std::string(kSearchPath)));
        });
        registry_.start();
        other_.start();
        write(home_.home() / "proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
    }

    // Runs inside the registry's handler. Redirect targets are built from url() at request time,
    // when both servers have been started.
    void answer(const std::string& mode, httplib::Response& response) {
        if (mode == "ok") return response.set_content(kSummaries, "application/json");
        if (mode == "empty") return response.set_content("[]", "application/json");
        // Redirects to the very same path, so only the client's own limit ends the chain.
        if (mode == "loop") return response.set_redirect(registry_.url("/loop" + std::string(kSearchPath)));
        if (mode == "away") return response.set_redirect(other_.url("/elsewhere"));
        // Cut-off JSON under a success status, so the failure has to come from parsing and not
        // from the status check.
        if (mode == "garbled") return response.set_content("{\"no\": ", "application/json");
        // Other modes are one letter and a status code: "s404" gives substr(1) = "404" and so
        // status 404 with no body. A mode whose rest is not a number makes std::stoi throw.
        response.status = std::stoi(mode.substr(1));
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path user_file() const { return home_.config_home() / "plumewise/repositories.toml"; }
    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    // A project registry repository whose index lives under /{mode}, with a bearer token.
    void project_registries(const std::vector<std::string>& modes) const {
        // Starts a new file text each time, so a call replaces the repositories of an earlier one.
        std::string text = "[tool.plumewise]\nskills_directory = \"skills\"\n";
        for (const std::string& mode : modes) {
            // The mode serves both as repository name and as first path segment, so
            // `skills({"s403"})` reaches the handler as mode "s403". The index URL ends in a slash
            // here and has none in the credential command test; the logged path has a single slash
            // in both cases.
            text += "\n[[tool.plumewise.repositories]]\nname = \"" + mode + "\"\ntype = \"http-registry\"\n"
                    "index_url = \"" + registry_.url("/" + mode + "/") + "\"\nauth = { type = \"bearer\", env_var = "
                    "\"REG_TOKEN\" }\npriority = 0\n";
        }
        write(project() / "skill-project.toml", text);
    }
    // Builds the command line from the back: first `repo skills` goes in front of the arguments,
    // then the lambda puts the binary in front of that. REG_TOKEN is set on each run, because the
    // repositories from project_registries() name it as the source of their bearer token.
    ProgramResult skills(std::vector<std::string> args) const {
        args.insert(args.begin(), {"repo", "skills"});
        testing::Environment environment = home_.environment();
        environment["REG_TOKEN"] = "s3cret";
        return testing::run_program({.argv = [&] {
                                         args.insert(args.begin(), plumewise_binary());
                                         return args;
                                     }(),
                                     .env = environment,
                                     .cwd = project()});
    }
    // For runs that must fail with exit code 2. The check is not fatal, so the error text is still
    // returned and compared when the code differs.
    std::string error_of(const std::vector<std::string>& args) const {
        const ProgramResult result = skills(args);
        EXPECT_EQ(result.exit_code, 2) << result.out;
        return result.err;
    }

    testing::ScratchHome home_;
    testing::TestHttpServer registry_;
    testing::TestHttpServer other_;
    RequestLog log_;
    RequestLog other_log_;
};

TEST_F(RepoSkillsTest, TheRegistryListingInEveryFormat) {
    project_registries({"ok", "empty"});
    const ProgramResult table = skills({"ok"});
    EXPECT_EQ(table.exit_code, 0) << table.err;
    // The description column is 50 wide: the 51-byte text is cut to 47 characters plus "...". The
    // rule of 93 dashes is the column widths 5 + 6 + 50 + 14 + 10 = 85 plus four gaps of two. A
    // null date prints as N/A, and the last column is padded too.
    EXPECT_EQ(table.out,
              "[INFO] Listing skills from repository: ok\n\n"
              "Scope  Name    Description                                         Latest Version  Published \n" +
                  std::string(93, '-') +
                  "\n"
              "acme   sheets  Turns every spreadsheet into a tidy summary rep...  1.4.0           2026-03-01\n"
              "acme   pdf     Reads <PDF> & more                                  2.0.0-rc.1      N/A       \n\n");
    EXPECT_EQ(log_.take(), std::vector<std::string>{std::string("/ok") + std::string(kSearchPath) + " Bearer s3cret"});

    // The repository may be given by option or by position. `grid` prints one line per skill, and
    // the extra `versions` of acme/pdf do not show up in it.
    const ProgramResult all = skills({"--repository", "ok", "--all-versions", "--format", "grid"});
    EXPECT_EQ(all.out, "[INFO] Listing skills from repository: ok\n- acme/sheets (1.4.0)\n- acme/pdf (2.0.0-rc.1)\n");
    // Only the requests of these two runs matter; their output is not looked at.
    skills({"ok", "--scope", "ac-me_1", "--all-versions", "--include-pre-release", "--json"});
    skills({"ok", "--include-pre-release", "--json"});
    // A flag that was not given is left out of the query, not sent as false, and the output format
    // does not reach the registry.
    EXPECT_EQ(log_.take(), (std::vector<std::string>{
                               "/ok/api/v1/registry/index/skills?all_versions=true Bearer s3cret",
                               "/ok/api/v1/registry/index/skills?scope=ac-me_1&all_versions=true&include_pre_release=true "
                               "Bearer s3cret",
                               "/ok/api/v1/registry/index/skills?include_pre_release=true Bearer s3cret"}));

    const ProgramResult json = skills({"ok", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // JSON output has no [INFO] line, so stdout parses as it is. The null date stays null, and
    // `versions` appears only for the entry that had it.
    EXPECT_EQ(json.out, R"([
  {
    "id": "acme/sheets",
    "scope": "acme",
    "name": "sheets",
    "description": ")" + kLongDescription + R"(",
    "latest_version": "1.4.0",
    "published_at": "2026-03-01T10:20:30Z"
  },
  {
    "id": "acme/pdf",
    "scope": "acme",
    "name": "pdf",
    "description": "Reads <PDF> & more",
    "latest_version": "2.0.0-rc.1",
    "published_at": null,
    "versions": [
      "2.0.0-rc.1",
      "1.0.0"
    ]
  }
]
)");
    const ProgramResult xml = skills({"ok", "--format", "xml"});
    // XML shortens the timestamp to its date and drops the `published` element altogether when the
    // date is null.
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n  <skill scope=\"acme\" name=\"sheets\">\n"
                       "    <description>" + kLongDescription + "</description>\n"
                       "    <latest_version>1.4.0</latest_version>\n    <published>2026-03-01</published>\n  </skill>\n"
                       "  <skill scope=\"acme\" name=\"pdf\">\n    <description>Reads &lt;PDF&gt; &amp; more</description>\n"
                       "    <latest_version>2.0.0-rc.1</latest_version>\n  </skill>\n</skills>\n\n");

    // Only the table form warns about an empty registry; the JSON and XML forms below print an
    // empty list that a script can still parse.
    EXPECT_EQ(skills({"empty"}).out,
              "[INFO] Listing skills from repository: empty\n[WARNING] No skills found in repository\n");
    EXPECT_EQ(skills({"empty", "--json"}).out, "[]\n");
    EXPECT_EQ(skills({"empty", "--format", "xml"}).out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n</skills>\n\n");
}

TEST_F(RepoSkillsTest, RegistryAnswersAndRedirectsBecomeTheirTexts) {
    project_registries({"s400", "s402", "s403", "s404", "s503", "garbled", "loop", "away"});
    const std::string fetch = "Error: Configuration error: Failed to fetch skills from registry: Client error: ";
    // Statuses 400, 403 and 404 have texts of their own; 402 stands for a client error without
    // one, and 503 for the server errors. `garbled` is checked apart, since its message ends in
    // parser wording that is not compared.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"s400", "Bad request: Invalid query parameters"},
        {"s402", "Unexpected HTTP status: 402 Payment Required"},
        {"s403", "Forbidden: Access denied to this scope"},
        {"s404", "Not found: Registry endpoint not available"},
        {"s503", "Server error: HTTP 503 Service Unavailable"},
        {"loop", "HTTP request failed: stopped after 10 redirects"},
    };
    // The time-stamped notice of the project's token comes first, then the error alone.
    const auto after_notice = [](const std::string& err) {
        // Compared with ends_with, because the time stamp in front of the notice differs from run
        // to run.
        const std::string notice = "WARN plumewise_core::utils: note: skill-project.toml names the environment "
                                   "variable REG_TOKEN; its value is sent to 127.0.0.1\n";
        // Without any newline, npos + 1 wraps to 0: the first line is then empty, the notice check
        // fails, and the whole text is returned.
        const std::size_t first_line_end = err.find('\n') + 1;
        EXPECT_TRUE(err.substr(0, first_line_end).ends_with(notice)) << err;
        return err.substr(first_line_end);
    };
    for (const auto& [name, text] : cases) {
        const ProgramResult result = skills({name});
        EXPECT_EQ(result.exit_code, 2) << name;
        EXPECT_EQ(result.out, "[INFO] Listing skills from repository: " + name + "\n");
        EXPECT_EQ(after_notice(result.err), fetch + text + "\n");
    }
    EXPECT_EQ(after_notice(error_of({"garbled", "--json"})).rfind(fetch + "Failed to parse JSON response: ", 0), 0u);
    // The five status modes take one request each, so even a 503 is not retried. `loop` takes 11,
    // the first request plus ten followed redirects, and `garbled` takes one.
    EXPECT_EQ(log_.take().size(), 5u + 11u + 1u);

    // Off to another origin the token stays behind; back on the registry's origin it goes again.
    const ProgramResult away = skills({"away", "--format", "grid"});
    EXPECT_EQ(away.exit_code, 0) << away.err;
    // The dash means that the request arrived without an Authorization header.
    EXPECT_EQ(other_log_.take(), std::vector<std::string>{"/elsewhere -"});
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"/away/api/v1/registry/index/skills Bearer s3cret",
                                                     "/ok/api/v1/registry/index/skills Bearer s3cret"}));
}

TEST_F(RepoSkillsTest, ScopeAndRepositoryChecksComeBeforeAnyRequest) {
    // A broken user file shows that the scope is judged before any repository is loaded.
    write(user_file(), "[[repositories]]\nname = 3\n");
    const std::string invalid = "Error: Configuration error: Invalid scope format: '";
    // An empty scope has its own message and is not treated as if the option were absent.
    EXPECT_EQ(error_of({"--scope", ""}),
              "Error: Configuration error: Scope cannot be empty. Use a valid organization name.\n");
    EXPECT_EQ(error_of({"--scope", "acme/tools"}),
              invalid + "acme/tools'. Scope must be a valid organization name without path separators.\n");
    EXPECT_EQ(error_of({"--scope", "a b"}),
              invalid + "a b'. Scope must contain only alphanumeric characters, hyphens, and underscores.\n");
    // The scope "a/b" is invalid as well, so this also shows that the clash of output options is
    // reported first.
    EXPECT_EQ(error_of({"--json", "--format", "xml", "--scope", "a/b"}),
              "Error: Configuration error: --json and --format cannot be used together; use one output selector\n");
    // The checks from here on do load the repositories, and the broken user file would fail them
    // with a different error.
    fs::remove(user_file());

    EXPECT_EQ(error_of({}), "Error: Configuration error: No repository specified and no default repository configured\n");
    EXPECT_EQ(error_of({"nope"}), "Error: Configuration error: Repository 'nope' not found\n");
    write(project() / "skill-project.toml",
          "[tool.plumewise]\n[[tool.plumewise.repositories]]\nname = \"odd\"\ntype = \"http-registry\"\n"
          "path = \"/srv\"\npriority = 0\n");
    // A registry entry with `path` but no `index_url` gets through loading; the gap is reported
    // only when the listing needs the address.
    EXPECT_EQ(error_of({"odd"}), "Error: Configuration error: Repository does not have index_url configured\n");
    // Covers the whole test, as nothing took the log before: none of the runs above reached the
    // registry.
    EXPECT_TRUE(log_.take().empty());
}

TEST_F(RepoSkillsTest, ACredentialCommandOfTheUserFileIsRunWithoutAShellAndChecked) {
    // The file needs both its `#!/bin/sh` line and the execute permission, because the program
    // starts it directly and no shell is there to interpret it.
    const auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = home_.home() / name;
        write(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    // Each pair is a script and the complaint expected from it. `good` prints "tok-0", a carriage
    // return and a newline, then a second line: only the first line counts, without its line
    // ending, and the 0 comes from PLUMEWISE_INTERACTIVE. `chatty` prints 17000 bytes, 616 over
    // the 16384 allowed. `binary` prints bytes 0xFF and 0xFE, which never occur in UTF-8.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {script("good", "printf 'tok-%s\\r\\n' \"$PLUMEWISE_INTERACTIVE\"; echo second"), ""},
        {script("silent", "exit 0"), "printed no token"},
        {script("chatty", "head -c 17000 /dev/zero | tr '\\0' a"), "printed more than 16 KiB; it must print only the token"},
        {script("binary", "printf '\\377\\376\\n'"), "printed a token that is not valid UTF-8"},
    };
    std::string text;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The index ties repository c0, c1 and so on to its entry in `commands`, which the loop
        // below uses to find the expected message. The user file uses plain `[[repositories]]`,
        // without the `tool.plumewise` prefix of a project file.
        text += "[[repositories]]\nname = \"c" + std::to_string(i) + "\"\ntype = \"http-registry\"\nindex_url = \"" +
                registry_.url("/empty") + "\"\nauth = { type = \"command\", command = [\"" + commands[i].first +
                "\"] }\n";
    }
    write(user_file(), text);

    const ProgramResult good = skills({"c0", "--json"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(log_.take(), std::vector<std::string>{"/empty/api/v1/registry/index/skills Bearer tok-0"});
    // Starts at 1 because c0 is the command that works.
    for (std::size_t i = 1; i < commands.size(); ++i) {
        EXPECT_EQ(error_of({"c" + std::to_string(i), "--json"}),
                  "Error: Configuration error: Failed to fetch skills from registry: Client error: HTTP request "
                  "failed: Credential command '" + commands[i].first + "' " + commands[i].second + "\n");
    }
    // A command that yields no usable token stops the run before the request; it is not sent
    // without a token instead.
    EXPECT_TRUE(log_.take().empty());

    // A project file may not name a command at all.
    write(project() / "skill-project.toml",
          "[tool.plumewise]\n[[tool.plumewise.repositories]]\nname = \"p\"\ntype = \"http-registry\"\nindex_url = \"" +
              registry_.url("/empty") + "\"\nauth = { type = \"command\", command = [\"" + commands[0].first + "\"] }\npriority = 0\n");
    // This names the same script that worked as c0 from the user file, so the refusal comes from
    // where the command is configured, not from the command.
    const std::string refused = error_of({"p"});
    EXPECT_NE(refused.find("sets auth type \"command\" in a project file"), std::string::npos) << refused;
    EXPECT_TRUE(log_.take().empty());
}

// The catalogue is committed as `marketplace create` lays it out: one plugin whose skills are
// "./" paths below the catalogue root, in `.claude-plugin/marketplace.json`.
TEST_F(RepoSkillsTest, AGitMarketplaceListsItsCatalogueFromEachSkillsOwnFiles) {
    testing::GitRepos repos;
    // The catalogue holds only paths; the versions and descriptions expected below appear nowhere
    // but in the SKILL.md files.
    repos.create("m").commit(
        {{".claude-plugin/marketplace.json",
          "{\n  \"name\": \"m\",\n  \"owner\": {\n    \"name\": \"Team\"\n  },\n  \"plugins\": [\n    {\n"
          "      \"name\": \"m\",\n      \"source\": \"./\",\n      \"strict\": false,\n      \"skills\": [\n"
          "        \"./skills/docx\",\n        \"./skills/pdf\"\n      ]\n    }\n  ]\n}\n"},
         {"skills/docx/SKILL.md", "---\nname: docx\ndescription: Writes documents\nversion: 0.3.0\n---\n"},
         {"skills/pdf/SKILL.md", "---\nname: pdf\ndescription: Reads PDF files\nversion: 1.1.0\n---\n"}});
    // Declared after `repos`, so it is destroyed before the repositories it serves.
    const testing::GitDaemon daemon(repos);
    write(project() / "skill-project.toml",
          "[tool.plumewise]\n[[tool.plumewise.repositories]]\nname = \"m\"\ntype = \"git-marketplace\"\nurl = \"" +
              daemon.url("m") + "\"\npriority = 0\n");

    const ProgramResult table = skills({"m"});
    EXPECT_EQ(table.exit_code, 0) << table.err;
    // Unlike the registry table, this listing has no [INFO] line, header or rule.
    EXPECT_EQ(table.out, "docx 0.3.0 docx\npdf 1.1.0 pdf\n");
    // No repository is named, so the only configured one is used.
    const ProgramResult xml = skills({"--format", "xml"});
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n  <skill id=\"docx\" version=\"0.3.0\" />\n"
                       "  <skill id=\"pdf\" version=\"1.1.0\" />\n</skills>\n");
    const nlohmann::json json = nlohmann::json::parse(skills({"m", "--json"}).out);
    // Fatal on purpose: the checks below index json[1], and reading past the end of a const array
    // is undefined.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[1]["id"], "pdf");
    EXPECT_EQ(json[1]["description"], "Reads PDF files");
    // The SKILL.md files name no author; the key is still present, with null as its value.
    EXPECT_EQ(json[1]["author"], nullptr);
    EXPECT_EQ(json[1]["last_updated"].get<std::string>().back(), 'Z');
    // These filters are refused for a git marketplace with an error, not silently ignored.
    EXPECT_EQ(error_of({"m", "--all-versions"}),
              "Error: Configuration error: Repository 'm' supports catalog listing, but --scope, --all-versions, and "
              "--include-pre-release require an HTTP registry index\n");
}

}  // namespace
}  // namespace plumewise::e2e
