/*
 * Checks how the skills directory, the service configuration and the repository list are put
 * together from the project manifest, the user's configuration folder, environment variables and
 * command-line overrides. Every test first creates a ProjectScratch, then writes files or sets
 * variables, and only then calls the loader under test. The loaders pick up the state of that
 * moment, which is why a test can rewrite a manifest and call again to see a different result.
 * Expected failures pass through config_error_of, which turns the exception into its exit status
 * and message with the same functions a finished run uses.
 */
#include "plumewise/cli/config/service_configuration.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../project_scratch.hpp"
#include "../stream_capture.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"

namespace plumewise::cli::config {
namespace {

using testing::ProjectScratch;

// The text ends inside the [tool.plumewise] table with a line break, so a test can append a key
// such as auto_reindex, or further tables, directly.
constexpr const char* kProjectManifest = "[tool.plumewise]\nskills_directory = \"skills\"\n";
constexpr const char* kEmbeddingManifest =
    "[tool.plumewise]\nskills_directory = \"skills\"\n"
    "[tool.plumewise.embedding]\nopenai_base_url = \"https://project.example/v1\"\nembedding_model = \"small\"\n";

/// The text of the configuration failure `call` ends the run with; the exit status is the
/// configuration one.
std::string config_error_of(const std::function<void()>& call) {
    // Any exception type is caught, since the run-end functions take an exception pointer and do
    // the sorting themselves. std::current_exception() is null outside a handler, so both calls
    // must stay inside this one.
    try {
        call();
    } catch (...) {
        EXPECT_EQ(run_end::exit_status_for(std::current_exception()), 2);
        return run_end::error_text(std::current_exception());
    }
    // A call that does not throw fails the test here, whatever the caller then does with the empty
    // text.
    ADD_FAILURE() << "no error";
    return {};
}

TEST(ScopeSkillsDirectory, GlobalIsThePlumewiseFolderOfTheConfigurationHome) {
    const ProjectScratch scratch;
    // No manifest has been written, so global scope has to resolve without a project.
    EXPECT_EQ(resolve_scope_skills_directory(true), scratch.config_home() / "plumewise" / "skills");
}

TEST(ScopeSkillsDirectory, ProjectIsBelowTheManifestFolderNotTheCurrentOne) {
    const ProjectScratch scratch;
    scratch.write("skill-project.toml", kProjectManifest);
    // The manifest is found by walking up from deep/er, and its relative skills_directory counts
    // from the folder that holds it. The result is root/skills, not root/deep/er/skills.
    scratch.enter("deep/er");
    EXPECT_EQ(resolve_scope_skills_directory(false), scratch.root() / "skills");
}

TEST(ScopeSkillsDirectory, WithoutAProjectTheCommandFailsButReindexingDefaultsOn) {
    const ProjectScratch scratch;
    // The same missing manifest has three outcomes: resolving the project directory throws,
    // loading the tool configuration gives nullopt, and the reindex setting falls back to true.
    EXPECT_EQ(config_error_of([] { resolve_scope_skills_directory(false); }),
              "Configuration error: skill-project.toml not found in this directory or any parent. Create it at the top "
              "level of your workspace (e.g. run 'plumewise project init' there), then run this command again.");
    EXPECT_EQ(load_project_tool_config(), std::nullopt);
    EXPECT_TRUE(auto_reindex_enabled());
}

TEST(BuildServiceConfig, AnOverrideWarnsOnStandardErrorAndMustExist) {
    const ProjectScratch scratch;
    const std::filesystem::path file = scratch.write("not-a-folder", "");
    {
        // The inner scope ends this capture before the next one starts, so the warning for the
        // project override cannot show up in the output checked for the global one.
        const cli::testing::StreamCapture streams;
        EXPECT_EQ(build_service_config(false, file).storage_path, file);
        EXPECT_EQ(streams.err(),
                  "[WARNING] --skills-dir overrides the project installation directory for this invocation; use the "
                  "same override for later project commands\n");
        EXPECT_EQ(streams.out(), "");
    }
    const cli::testing::StreamCapture streams;
    // The relative path is repeated in the message as it was typed, not made absolute.
    EXPECT_EQ(config_error_of([] { build_service_config(true, "missing/dir"); }),
              "Configuration error: Skills directory does not exist: missing/dir\n\n--skills-dir must point to an "
              "existing directory. Create it first, or omit --skills-dir to use the default location.");
    // The same text also goes to the log, which shows on standard error once some earlier test of
    // this process has set logging up; the notice itself comes first either way.
    const std::string notice = "[WARNING] Both --skills-dir and --global provided; using --skills-dir: missing/dir\n";
    const std::string err = streams.err();
    EXPECT_EQ(err.substr(0, notice.size()), notice);
    // Whatever follows the notice must be nothing or end with the log line. Only the end is
    // compared, because the text a log line starts with is not fixed here.
    const std::string logged = err.substr(notice.size());
    EXPECT_TRUE(logged.empty() ||
                logged.ends_with(" WARN plumewise::config: Both --skills-dir and --global provided; using --skills-dir: "
                                 "missing/dir\n"))
        << logged;
}

TEST(BuildServiceConfig, TakesTheProjectEmbeddingSettingsWithTheEnvironmentOverrides) {
    const ProjectScratch scratch;
    scratch.write("skill-project.toml", kEmbeddingManifest);
    ProjectScratch::set_env("REGISTRY_INDEX_PATH", "");
    // Global scope changes where skills are stored, yet the project's embedding table is still
    // read. The registry variable, set to empty text, gives an empty path.
    core::service::ServiceConfig config = build_service_config(true, std::nullopt);
    ASSERT_TRUE(config.embedding);
    EXPECT_EQ(config.embedding->openai_base_url, "https://project.example/v1");
    EXPECT_EQ(config.registry_index_path, std::filesystem::path());

    // A variable set to empty text is an override, not an absent value: it replaces the manifest's
    // URL with an empty one. The model name is overridden separately.
    ProjectScratch::set_env("OPENAI_BASE_URL", "");
    ProjectScratch::set_env("PLUMEWISE_EMBEDDING_MODEL", "large");
    config = build_service_config(false, std::nullopt);
    EXPECT_EQ(config.storage_path, scratch.root() / "skills");
    ASSERT_TRUE(config.embedding);
    EXPECT_EQ(config.embedding->openai_base_url, "");
    EXPECT_EQ(config.embedding->embedding_model, "large");

    // Both embedding variables are still set at this point. They can change an embedding table but
    // do not create one, so a manifest without the table gives no embedding settings.
    scratch.write("skill-project.toml", kProjectManifest);
    EXPECT_FALSE(build_service_config(false, std::nullopt).embedding);
}

TEST(ProjectToolConfig, AutoReindexFollowsTheProjectAndABrokenManifestStopsEvenGlobalScope) {
    const ProjectScratch scratch;
    scratch.write("skill-project.toml", std::string(kProjectManifest) + "auto_reindex = false\n");
    EXPECT_FALSE(auto_reindex_enabled());

    // The unclosed table header makes the manifest unparsable. The reindex question answers with
    // its default of true instead of throwing, while building the configuration fails even in
    // global scope, because the project manifest is read there too.
    scratch.write("skill-project.toml", "[tool.plumewise\n");
    EXPECT_TRUE(auto_reindex_enabled());
    const std::string message = config_error_of([] { build_service_config(true, std::nullopt); });
    EXPECT_TRUE(message.starts_with("Configuration error: Failed to load skill-project.toml from " +
                                    (scratch.root() / "skill-project.toml").string() + ": "))
        << message;
}

TEST(RepositoryDefinitions, TheUserDefinitionWinsAndFollowsTheProjectOnes) {
    const ProjectScratch scratch;
    scratch.write("config/plumewise/repositories.toml",
                  "[[repositories]]\nname = \"shared\"\ntype = \"local\"\npriority = 1\npath = \"/mine\"\n");
    scratch.write("skill-project.toml", std::string(kProjectManifest) +
                                            "[[tool.plumewise.repositories]]\nname = \"shared\"\ntype = \"local\"\npriority = 2\n"
                                            "path = \"/theirs\"\n"
                                            "[[tool.plumewise.repositories]]\nname = \"team\"\ntype = \"local\"\npriority = 3\n"
                                            "path = \"/team\"\n");
    const std::vector<core::repository::RepositoryDefinition> definitions = load_repository_definitions();
    // Three entries are written, but "shared" occurs in both files and counts once. The user's
    // entry, with path /mine, replaces the project's /theirs and comes after the remaining project
    // entry, "team".
    ASSERT_EQ(definitions.size(), 2U);
    EXPECT_EQ(definitions[0].name, "team");
    EXPECT_TRUE(definitions[0].declared_in_project);
    EXPECT_EQ(definitions[1].name, "shared");
    // std::get throws if the connection holds another alternative, so this line also checks that
    // the type "local" was understood.
    EXPECT_EQ(std::get<core::manifest::LocalConnection>(definitions[1].connection).path, "/mine");

    // The second line opens a table header and never closes it, so the file fails as TOML before
    // the wrong type of repositories could matter.
    scratch.write("config/plumewise/repositories.toml", "repositories = 3\n[");
    EXPECT_TRUE(config_error_of([] { load_repository_definitions(); })
                    .starts_with("Configuration error: Configuration error: Failed to parse "));
}

TEST(RepositoryDefinitions, WithoutAProjectOnlyTheUserFileCountsAndAnInvalidEntryNamesTheFile) {
    const ProjectScratch scratch;
    // Neither a project nor a user file exists yet, and that gives an empty list, not an error.
    EXPECT_TRUE(load_repository_definitions().empty());
    const std::filesystem::path file = scratch.write(
        "config/plumewise/repositories.toml",
        "[[repositories]]\nname = \"team\"\ntype = \"local\"\npriority = 1\npath = \"/team\"\n");
    ASSERT_EQ(load_repository_definitions().size(), 1U);

    // This is the entry that was accepted just above with one auth line added, so the refusal can
    // come only from that line.
    scratch.write("config/plumewise/repositories.toml",
                  "[[repositories]]\nname = \"team\"\ntype = \"local\"\npriority = 1\npath = \"/team\"\n"
                  "auth = { type = \"pat\", env_var = \"T\" }\n");
    EXPECT_EQ(config_error_of([] { load_repository_definitions(); }),
              "Configuration error: Configuration error: " + file.string() +
                  ": Repository 'team' has `auth` configured, but local repositories read from the filesystem and "
                  "never use it. Remove `auth`.");
}

}  // namespace
}  // namespace plumewise::cli::config
