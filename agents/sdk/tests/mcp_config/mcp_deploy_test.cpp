/*
 * Deploys an MCP server entry into scratch project and home folders and compares the resulting
 * config files with the format each agent expects. A request names the agent, scope and server;
 * deploy_mcp_server picks the file from these and the known folders, merges the entry under the
 * agent's own top-level key and returns the path written. Refusals arrive as McpDeployError, whose
 * kind the tests compare, and the tests on existing files also check that a refused or failed
 * deploy leaves the old bytes in place. Path selection, env parsing and agent aliases are tested
 * directly as well.
 */
#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "mcp_config/mcp_entry_shapes.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::mcp_config {
namespace {

namespace fs = std::filesystem;
using framework::mcp::McpHttpServer;
using framework::mcp::McpStdioServer;
using testing::read_file;
using testing::ScratchDir;
using McpKind = McpDeployError::Kind;

// Holds the scratch directory, so the paths it hands out are valid only while it lives. project()
// and home() only compute paths and create nothing, which lets a deploy into a fresh instance show
// that missing folders are created.
struct Folders {
    ScratchDir root;
    fs::path project() const { return root.path() / "project"; }
    fs::path home() const { return root.path() / "home"; }
    catalog::KnownFolders known() const {
        return catalog::KnownFolders{.home = home(), .app_data = root.path() / "appdata", .roaming_config = home() / ".config"};
    }
};

// The project root is set even for global requests, so a wrong choice of scope shows up as a file
// in the wrong folder and not as a missing root. Overwrite is left at its default, which refuses
// to replace an existing entry.
McpDeployRequest request_for(const Folders& folders, std::string agent, bool global, bool stdio) {
    McpDeployRequest request{.agent = std::move(agent), .project_root = folders.project(), .name = "plumewise"};
    request.global = global;
    if (stdio) {
        request.server = McpStdioServer{.command = "/bin/pw", .args = {"mcp", "serve"}, .env = StringMap{{"K", "v"}}};
    } else {
        request.server = McpHttpServer{.url = "http://127.0.0.1:8080/mcp", .headers = std::nullopt};
    }
    return request;
}

// Returns the kind of the McpDeployError that the action throws. When nothing is thrown, the
// recorded failure fails the test even if the caller expects Io, the value returned as a filler.
// Exceptions of other types pass through.
McpKind kind_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const McpDeployError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no McpDeployError";
    return McpKind::Io;
}

TEST(McpDeploy, WritesEachAgentsFileAndEntryShape) {
    struct Case {
        std::string agent;
        bool global;
        bool stdio;
        std::string file;  ///< "P/" below the project, "H/" below home, "A/" below APPDATA
        std::string text;
    };
    // The JSON here is compact, with its keys already sorted. The shapes differ by agent: the
    // top-level key is mcpServers, servers, mcp or mcp_servers, opencode joins program and
    // arguments in one command array, and some entries carry a type. " vscode " has spaces to show
    // that the agent name is trimmed and mapped before the file is chosen.
    const std::vector<Case> cases{
        {"cursor", false, false, "P/.cursor/mcp.json",
         R"({"mcpServers":{"plumewise":{"url":"http://127.0.0.1:8080/mcp"}}})"},
        {"cursor", true, true, "H/.cursor/mcp.json",
         R"({"mcpServers":{"plumewise":{"args":["mcp","serve"],"command":"/bin/pw","env":{"K":"v"}}}})"},
        {"claude", false, true, "P/.mcp.json",
         R"({"mcpServers":{"plumewise":{"args":["mcp","serve"],"command":"/bin/pw","env":{"K":"v"}}}})"},
        {"claude", true, false, "H/.claude.json", R"({"mcpServers":{"plumewise":{"url":"http://127.0.0.1:8080/mcp"}}})"},
        {"gemini", true, false, "H/.gemini/settings.json",
         R"({"mcpServers":{"plumewise":{"url":"http://127.0.0.1:8080/mcp"}}})"},
        {" vscode ", false, true, "P/.vscode/mcp.json",
         R"({"servers":{"plumewise":{"args":["mcp","serve"],"command":"/bin/pw","env":{"K":"v"},"type":"stdio"}}})"},
        {"copilot", true, false, "H/.config/Code/User/mcp.json",
         R"({"servers":{"plumewise":{"type":"http","url":"http://127.0.0.1:8080/mcp"}}})"},
        {"opencode", false, true, "P/opencode.json",
         R"({"mcp":{"plumewise":{"command":["/bin/pw","mcp","serve"],"enabled":true,"environment":{"K":"v"},"type":"local"}}})"},
        {"opencode", true, false, "H/.config/opencode/opencode.json",
         R"({"mcp":{"plumewise":{"enabled":true,"type":"remote","url":"http://127.0.0.1:8080/mcp"}}})"},
        {"codex", false, true, "P/.codex/config.toml",
         "[mcp_servers.plumewise]\nargs = [\n    \"mcp\",\n    \"serve\",\n]\ncommand = \"/bin/pw\"\n\n"
         "[mcp_servers.plumewise.env]\nK = \"v\"\n"},
        {"codex", true, false, "H/.codex/config.toml", "[mcp_servers.plumewise]\nurl = \"http://127.0.0.1:8080/mcp\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent + (c.global ? " global" : " project") + (c.stdio ? " stdio" : " http"));
        Folders folders;
        const fs::path written = deploy_mcp_server(request_for(folders, c.agent, c.global, c.stdio), folders.known());
        const std::map<char, fs::path> bases{
            {'P', folders.project()}, {'H', folders.home()}, {'A', folders.root.path() / "appdata"}};
        // For "P/.cursor/mcp.json", character 0 selects the project folder and substr(2) leaves
        // ".cursor/mcp.json". The slash has to go too, because joining a path that starts with "/"
        // would discard the base.
        EXPECT_EQ(written, bases.at(c.file[0]) / c.file.substr(2));
        const std::string text = read_file(written);
        if (c.agent == "codex") {
            EXPECT_EQ(text, c.text);
        } else {
            // Comparing parsed values first separates a wrong entry from mere formatting
            // differences, which the next check catches byte by byte.
            EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(c.text));
            EXPECT_EQ(text, nlohmann::json::parse(c.text).dump(2)) << "two-space indent, sorted, no final newline";
        }
    }
}

// An empty argument list is dropped from the TOML entry but kept in Cursor's JSON. A plain text
// search is enough, because neither the server name nor the command contains "args".
TEST(McpDeploy, CodexLeavesOutEmptyArgumentsWhereCursorWritesThem) {
    Folders folders;
    for (const std::string agent : {"codex", "cursor"}) {
        McpDeployRequest request = request_for(folders, agent, false, true);
        request.server = McpStdioServer{.command = "pw", .args = {}, .env = std::nullopt};
        const std::string text = read_file(deploy_mcp_server(request, folders.known()));
        EXPECT_EQ(text.find("args") != std::string::npos, agent == "cursor") << text;
    }
}

TEST(McpDeploy, KeepsTheUsersOwnSettingsAndRefusesToReplaceWithoutOverwrite) {
    Folders folders;
    // The keys start out unsorted, so the expected text shows two effects of a deploy: foreign
    // members and the other server survive, but the whole file is rewritten in sorted order.
    const fs::path file = folders.root.write("home/.claude.json",
                                             R"({"zeta":1,"mcpServers":{"other":{"url":"x"}},"alpha":{"b":2,"a":1}})");
    deploy_mcp_server(request_for(folders, "claude", true, false), folders.known());
    EXPECT_EQ(read_file(file),
              nlohmann::json::parse(R"({"alpha":{"a":1,"b":2},"mcpServers":{"other":{"url":"x"},)"
                                    R"("plumewise":{"url":"http://127.0.0.1:8080/mcp"}},"zeta":1})")
                  .dump(2));

    const std::string before = read_file(file);
    // The second request uses stdio where the existing entry uses http. With a merge, the old url
    // would remain beside the new command, so its absence proves the entry was replaced.
    McpDeployRequest again = request_for(folders, "claude", true, true);
    EXPECT_EQ(kind_of([&] { deploy_mcp_server(again, folders.known()); }), McpKind::AlreadyExists);
    EXPECT_EQ(read_file(file), before);
    again.overwrite = true;
    deploy_mcp_server(again, folders.known());
    const auto entry = nlohmann::json::parse(read_file(file))["mcpServers"]["plumewise"];
    EXPECT_FALSE(entry.contains("url")) << "replaced whole, not merged";
    EXPECT_EQ(entry["command"], "/bin/pw");
}

TEST(McpDeploy, RefusesWhatItCannotWrite) {
    struct Case {
        std::string agent;
        std::string existing;  ///< content of the project's .mcp.json or config.toml; empty: none
        McpKind kind;
        std::string message;
    };
    // An empty message means only the kind is compared, as the parser words the rest. Keys are
    // case-sensitive, so "Claude" is unknown, while "qwen" is a known agent that deploy does not
    // support.
    const std::vector<Case> cases{
        {"qwen", "", McpKind::Unsupported,
         "agent 'qwen' does not support MCP deploy via tarnex: only [cursor, claude, gemini, copilot, opencode, codex] "
         "are implemented"},
        {"foo", "", McpKind::UnknownAgent, "unknown agent key: foo"},
        {"Claude", "", McpKind::UnknownAgent, "unknown agent key: Claude"},
        {"claude", "[1]", McpKind::Config, "config file must contain a JSON object at the root"},
        {"claude", R"({"mcpServers":[]})", McpKind::Config, "'mcpServers' must be a JSON object"},
        {"claude", "", McpKind::Json, ""},
        {"codex", "mcp_servers = 3\n", McpKind::Config, "'mcp_servers' must be a TOML table"},
        {"codex", "[broken\n", McpKind::TomlParse, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent + " " + c.existing);
        Folders folders;
        // The file is written in every case, even with no content. The claude case with empty text
        // therefore meets an existing zero-length file, which is a JSON error and not an empty
        // object.
        const fs::path file =
            folders.root.write(c.agent == "codex" ? "project/.codex/config.toml" : "project/.mcp.json", c.existing);
        try {
            deploy_mcp_server(request_for(folders, c.agent, false, false), folders.known());
            ADD_FAILURE() << "deployed";
        } catch (const McpDeployError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (!c.message.empty()) EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(read_file(file), c.existing);
    }
}

TEST(McpDeploy, NeedsAHomeFolderForEitherScope) {
    Folders folders;
    catalog::KnownFolders homeless = folders.known();
    // A project-scoped Cursor file lies below the project root, yet the deploy still refuses when
    // no home folder is known.
    homeless.home.reset();
    for (const bool global : {false, true})
        EXPECT_EQ(kind_of([&] { deploy_mcp_server(request_for(folders, "cursor", global, false), homeless); }),
                  McpKind::NoHomeDir);
}

// The editor reads its user file from the platform's configuration folder, which opencode's
// global file follows too; APPDATA and the home folder's roaming folder only stand in for it.
TEST(McpDeploy, CopilotsGlobalFileFollowsThePlatform) {
    using foundation::platform::EnvironmentSnapshot;
    using foundation::platform::Platform;
    struct Case {
        std::string name;
        catalog::KnownFolders folders;
        fs::path file;
    };
    // Builds the folders from a simulated environment, so every platform's rules can be checked on
    // one machine.
    const auto from = [](Platform platform, std::map<std::string, std::string> variables) {
        catalog::KnownFolders folders = catalog::KnownFolders::from(EnvironmentSnapshot{.platform = platform, .variables = std::move(variables)});
        if (!folders.home) folders.home = "/u";  // a Windows profile folder does not parse as a path here
        return folders;
    };
    // Each row includes or omits a variable to show precedence: XDG_CONFIG_HOME wins on Linux but
    // is ignored on macOS, APPDATA counts only on Windows, and without it the path falls back to
    // AppData/Roaming below home.
    const std::vector<Case> cases{
        {"linux XDG", from(Platform::Linux, {{"HOME", "/u"}, {"XDG_CONFIG_HOME", "/x"}}), "/x/Code/User/mcp.json"},
        {"linux home", from(Platform::Linux, {{"HOME", "/u"}, {"APPDATA", "/ignored"}}), "/u/.config/Code/User/mcp.json"},
        {"macos", from(Platform::MacOs, {{"HOME", "/Users/u"}, {"XDG_CONFIG_HOME", "/ignored"}}),
         "/Users/u/Library/Application Support/Code/User/mcp.json"},
        {"windows", from(Platform::Windows, {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}}),
         fs::path("C:\\Users\\u\\AppData\\Roaming") / "Code" / "User" / "mcp.json"},
        {"windows without APPDATA", from(Platform::Windows, {}), "/u/AppData/Roaming/Code/User/mcp.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        McpDeployRequest request{.agent = "vscode", .project_root = "/p", .name = "plumewise"};
        request.global = true;
        // Only the path is computed, so folders such as /x need not exist.
        EXPECT_EQ(mcp_config_file(McpAgent::Copilot, request, c.folders), c.file);
        // Both files must share one configuration root. For "linux XDG", opencode's file loses its
        // name and one folder to give /x, while /x/Code/User/mcp.json has to go up three levels to
        // reach the same /x.
        EXPECT_EQ(mcp_config_file(McpAgent::Opencode, request, c.folders).parent_path().parent_path(),
                  c.file.parent_path().parent_path().parent_path());
    }
}

TEST(McpDeploy, AFailedReplaceLeavesTheOldFileAsItWas) {
    Folders folders;
    const fs::path file = folders.root.write("home/.claude.json", R"({"token":"secret"})");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The new content is written in full beside the file, then the rename fails.
    fs::path temp;
    // Throwing from the callback stands in for a rename that fails. The path is saved first
    // because the temporary file is expected to be gone once the deploy returns.
    const hooks::BeforeRename failing_rename = [&temp](const fs::path& written) {
        temp = written;
        throw fs::filesystem_error("cannot replace file", written, std::make_error_code(std::errc::io_error));
    };
    // The filesystem_error does not escape as such: deploy turns it into an McpDeployError of kind
    // Io.
    EXPECT_EQ(kind_of([&] { deploy_mcp_server(request_for(folders, "claude", true, false), folders.known(), failing_rename); }),
              McpKind::Io);
    EXPECT_EQ(temp.parent_path(), file.parent_path());
    EXPECT_TRUE(temp.filename().string().starts_with("..claude.json.tmp-")) << temp;  // "." + the name
    EXPECT_EQ(read_file(file), R"({"token":"secret"})");
    struct stat status{};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The folder must hold just .claude.json, so a count of 1 rules out a leftover temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left";

    deploy_mcp_server(request_for(folders, "claude", true, false), folders.known());
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "a real replace keeps the permission bits";
}

TEST(McpDeploy, WritesThroughALinkAndRefusesALinkToNothing) {
    Folders folders;
    const fs::path link = folders.home() / ".claude.json";
    fs::create_directories(folders.home());
    // The link is created before its target exists. The deploy must refuse and must not create the
    // dotfiles folder; once the target is written below, the same link works and stays a link.
    fs::create_symlink(folders.root.path() / "dotfiles/claude.json", link);
    try {
        deploy_mcp_server(request_for(folders, "claude", true, false), folders.known());
        ADD_FAILURE() << "wrote through a dangling link";
    } catch (const McpDeployError& error) {
        EXPECT_EQ(error.kind(), McpKind::Io);
        EXPECT_EQ(error.what(), "settings file is a symbolic link to a missing target: " + link.string());
    }
    EXPECT_FALSE(fs::exists(folders.root.path() / "dotfiles"));

    const fs::path target = folders.root.write("dotfiles/claude.json", R"({"theme":"dark"})");
    deploy_mcp_server(request_for(folders, "claude", true, false), folders.known());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(nlohmann::json::parse(read_file(target)).contains("mcpServers"));
}

TEST(McpDeploy, ParsesEnvAssignments) {
    // The split is at the first "=", so "A=1=2" gives A the value "1=2", which the later "A=3"
    // replaces. "B=" is valid and yields an empty value.
    EXPECT_EQ(parse_env_assignments(std::vector<std::string>{"A=1=2", "B=", "A=3"}), (StringMap{{"A", "3"}, {"B", ""}}));
    for (const std::string bad : {"=x", "C"}) {
        try {
            // Both a missing key ("=x") and a missing "=" ("C") are rejected. "=later" is invalid
            // too, so the expected message also proves that parsing stops at the first bad item.
            parse_env_assignments(std::vector<std::string>{"OK=1", bad, "=later"});
            ADD_FAILURE() << bad;
        } catch (const McpDeployError& error) {
            EXPECT_EQ(error.kind(), McpKind::InvalidEnv);
            EXPECT_EQ(error.what(), "invalid --env value (expected KEY=value): " + bad);
        }
    }
}

// Trimming applies to any name, but only the exact lowercase "vscode" is mapped. Other spellings
// come back with their case intact, leaving the later key lookup to reject them.
TEST(McpDeploy, AgentAliasTrimsAndMapsVscodeOnly) {
    EXPECT_EQ(mcp_agent_alias("  vscode\t"), "copilot");
    EXPECT_EQ(mcp_agent_alias("VSCode"), "VSCode");
    EXPECT_EQ(mcp_agent_alias(" Claude "), "Claude");
}

}  // namespace
}  // namespace plumewise::agents::sdk::mcp_config
