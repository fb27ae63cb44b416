/*
 * Runs `plumewise cli doctor` as a separate process on a prepared project and checks its rows, its
 * warning count and which stream each message goes to. PreparedProject writes the manifest and
 * sets up the environment when it is built; a test then changes its env or its files, and only
 * after that calls doctor(), which starts the program in the project folder. The text form gives
 * one row per check and a closing count, and --json gives the rows as one array. Warnings leave
 * the exit code at 0, whereas a manifest that cannot be loaded gives 2 and no rows.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Both variables that are set hold this one value, so a single search of the output catches either
// of them being printed.
constexpr const char* kSecret = "sk-test-do-not-print";

// A project with a skills folder, embedding settings and two token-authenticated registries, of
// which only B_TOKEN is set; the API key is set.
struct PreparedProject {
    // Must stay the first member: root and env are initialised from it, and members are
    // initialised in the order they are declared.
    testing::ScratchHome home;
    fs::path root = home.home() / "project";
    // Open to the tests, which add, replace or erase variables before calling doctor(). Changes
    // made after that call have no effect on its result.
    testing::Environment env = home.environment();

    PreparedProject() {
        fs::create_directories(root / "skills");
        std::ofstream(root / "skill-project.toml")
            << "[tool.plumewise]\nskills_directory = \"skills\"\n"
               "[tool.plumewise.embedding]\nopenai_base_url = \"https://embeddings.example/v1\"\n"
               "embedding_model = \"small\"\n"
               "[[tool.plumewise.repositories]]\nname = \"second\"\ntype = \"http-registry\"\npriority = 20\n"
               "index_url = \"https://b.example/index.json\"\nauth = { type = \"pat\", env_var = \"B_TOKEN\" }\n"
               "[[tool.plumewise.repositories]]\nname = \"first\"\ntype = \"http-registry\"\npriority = 10\n"
               "index_url = \"https://a.example/index.json\"\nauth = { type = \"bearer\", env_var = \"A_TOKEN\" }\n";
        // A_TOKEN is deliberately left unset, which gives the prepared project its one standing
        // warning.
        env["OPENAI_API_KEY"] = kSecret;
        env["B_TOKEN"] = kSecret;
        // No copy of the program on PATH, whatever the machine has.
        env["PATH"] = "/usr/bin:/bin";
    }

    // The folder in which the stale-files check finds a leftover. It does not exist until a test
    // creates it.
    fs::path bin_dir() const { return home.home() / ".local" / "bin"; }

    // Extra arguments go after `cli doctor`. Running in root is what lets the program find the
    // project's manifest without being told where it is.
    testing::ProgramResult doctor(std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv{plumewise_binary(), "cli", "doctor"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testing::run_program({.argv = std::move(argv), .env = env, .cwd = root});
    }
};

// Compares the complete output, so the order, wording and status of all ten rows are fixed.
TEST(CliDoctor, ReportsTheProjectInText) {
    const PreparedProject project;
    const auto result = project.doctor();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string manifest = (project.root / "skill-project.toml").string();
    // Six rows pass, three are skipped and one warns, and the closing line counts only the
    // warning: skipped rows are not problems. The credentials row names A_TOKEN alone, since
    // B_TOKEN is set.
    EXPECT_EQ(result.out,
              "Plumewise Doctor\n" + std::string(40, '=') + "\n"
              "[PASS] skills_dir: Skills directory found: " + (project.root / "skills").string() + "\n"
              "[PASS] scope: Project scope selected: " + manifest + "\n"
              "[PASS] project_toml: skill-project.toml found: " + manifest + "\n"
              "[PASS] embedding_config: Embedding configuration found (endpoint: https://embeddings.example/v1, "
              "model: small).\n"
              "[PASS] api_key: OPENAI_API_KEY environment variable is set.\n"
              "[WARN] repository_credentials: Missing credentials required by configured repositories: A_TOKEN.\n"
              "[SKIP] install.on_path: not installed with self install\n"
              "[SKIP] install.shadowed: plumewise is not on PATH\n"
              "[SKIP] install.receipt: no install receipt; not installed with self install\n"
              "[PASS] install.stale_files: no leftover files\n"
              "\n"
              "0 error(s), 1 warning(s).\n");
    // Neither the builder's note about the replaced built-in doctor nor any secret is shown.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find(kSecret), std::string::npos);
}

TEST(CliDoctor, ReportsTheProjectAsOneJsonArray) {
    const PreparedProject project;
    const auto result = project.doctor({"--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find(kSecret), std::string::npos);
    // The ordered type keeps keys as they were printed. Plain nlohmann::json sorts them, and as
    // the expected order is alphabetical, the key check below would then pass for any printed
    // order.
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(result.out);
    ASSERT_TRUE(report.is_array());
    std::vector<std::string> checks;
    for (const auto& row : report) {
        std::vector<std::string> keys;
        for (const auto& item : row.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"check", "message", "status"}));
        checks.push_back(row["check"]);
    }
    // The positions used below rest on this order: 0 is skills_dir, 5 repository_credentials, 6
    // install.on_path and 9 install.stale_files.
    EXPECT_EQ(checks, (std::vector<std::string>{"skills_dir", "scope", "project_toml", "embedding_config", "api_key",
                                                "repository_credentials", "install.on_path", "install.shadowed",
                                                "install.receipt", "install.stale_files"}));
    EXPECT_EQ(report[5]["status"], "warn");
    EXPECT_EQ(report[0]["status"], "pass");
    EXPECT_EQ(report[6]["status"], "skip");
    EXPECT_EQ(report[9]["status"], "pass");
    // Parsing ignores whitespace, so the two-space layout is checked on the raw text.
    EXPECT_TRUE(result.out.starts_with("[\n  {\n    \"check\": \"skills_dir\",")) << result.out;
}

// With --global the skills folder under the config home is reported, although the program still
// runs inside the project folder.
TEST(CliDoctor, AGlobalRunHasNoManifestRowAndCountsItsWarnings) {
    PreparedProject project;
    // Turns the api_key row from a pass into one of the two warnings counted at the end.
    project.env.erase("OPENAI_API_KEY");
    const auto result = project.doctor({"--global"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path skills = project.home.config_home() / "plumewise" / "skills";
    EXPECT_NE(result.out.find("[PASS] scope: Global scope selected: " + skills.string() + "\n"), std::string::npos)
        << result.out;
    // The row is left out entirely in this scope, not shown as skipped.
    EXPECT_EQ(result.out.find("project_toml"), std::string::npos);
    EXPECT_NE(result.out.find("[WARN] api_key: OPENAI_API_KEY environment variable not set."), std::string::npos);
    EXPECT_TRUE(result.out.ends_with("\n0 error(s), 2 warning(s).\n")) << result.out;
}

TEST(CliDoctor, TheInstallChecksShowACopyOnPathAndLeftoversWithWhatToDo) {
    PreparedProject project;
    fs::create_directories(project.bin_dir());
    // An empty file is enough, because the check reports it by name.
    std::ofstream(project.bin_dir() / "plumewise.old") << "";
    // Puts the tested binary's own folder first on PATH, which turns the install.shadowed row from
    // skipped to passed.
    project.env["PATH"] = fs::path(plumewise_binary()).parent_path().string() + ":/usr/bin:/bin";
    const auto result = project.doctor();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string leftover = (project.bin_dir() / "plumewise.old").string();
    EXPECT_NE(result.out.find("[PASS] install.shadowed: " + plumewise_binary() + " is used\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("[WARN] install.stale_files: leftover install files: " + leftover +
                              " \u2014 delete them; no running program needs them (on Windows, close running copies "
                              "first)\n"),
              std::string::npos)
        << result.out;
    // The leftover file adds one warning to the standing one about A_TOKEN.
    EXPECT_TRUE(result.out.ends_with("\n0 error(s), 2 warning(s).\n")) << result.out;
}

TEST(CliDoctor, TheReplacedBuiltInDoctorIsNotedOnlyInAnAdmittingLogAndNeverOnStandardOutput) {
    PreparedProject project;
    // With this setting the note reaches standard error. The plain text test above runs without it
    // and expects standard error to be empty.
    project.env["PLUMEWISE_LOG"] = "hearthdeck=warn";
    const auto result = project.doctor({"--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("'doctor' already registered; skipping the built-in doctor command"), std::string::npos)
        << result.err;
    // One stray line on standard output would make it invalid JSON, so this proves that the note
    // stays out of it.
    EXPECT_TRUE(nlohmann::json::accept(result.out)) << result.out;
}

TEST(CliDoctor, AManifestThatDoesNotLoadEndsTheRunBeforeAnyRow) {
    const PreparedProject project;
    // Opening the stream truncates the manifest, so this unclosed table header replaces the whole
    // valid file.
    std::ofstream(project.root / "skill-project.toml") << "[tool.plumewise\n";
    const auto result = project.doctor();
    EXPECT_EQ(result.exit_code, 2);
    // No row may appear, not even for checks that do not need the manifest.
    EXPECT_EQ(result.out, "");
    // Only the start is compared, which leaves the parser's own detail after it free to change.
    EXPECT_TRUE(result.err.starts_with("Error: Configuration error: Failed to load skill-project.toml"))
        << result.err;
}

}  // namespace
}  // namespace plumewise::e2e
