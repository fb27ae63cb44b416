#include "commands/cli/doctor_rows.hpp"

#include <gtest/gtest.h>

#include <set>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::cli {
namespace {

using Statuses = std::vector<std::pair<std::string, CheckStatus>>;

// Builds a lookup that knows just the given names, so the row tests don't depend on the variables
// of the machine they run on. The closure owns the set, and `std::less<>` lets it be searched by
// `string_view` without making a string.
VariableIsSet set_only(std::set<std::string, std::less<>> names) {
    return [names = std::move(names)](std::string_view name) { return names.contains(name); };
}

// Keeps the order of the rows, so a comparison also fails on a missing, extra or misplaced row.
Statuses statuses_of(const std::vector<DoctorRow>& rows) {
    Statuses statuses;
    for (const DoctorRow& row : rows) statuses.emplace_back(row.check, row.status);
    return statuses;
}

const core::service::EmbeddingSettings kEmbedding{"https://embeddings.example", "small-model", std::nullopt};

TEST(DoctorReport, RowsOfAProjectWithEmbeddingAndCredentials) {
    plumewise::testing::ScratchDir dir;
    const std::filesystem::path skills = dir.path() / "skills";
    std::filesystem::create_directories(skills);
    // The test itself writes no manifest, only sets `project_root`; the scope and project_toml
    // rows pass with that.
    const DoctorInputs inputs{.skills_dir = skills,
                              .global = false,
                              .project_root = dir.path(),
                              .embedding = kEmbedding,
                              .repositories = {{5, "B_TOKEN"}, {1, "A_TOKEN"}, {3, std::nullopt}}};
    const std::vector<DoctorRow> rows = doctor_rows(inputs, set_only({"OPENAI_API_KEY", "A_TOKEN", "B_TOKEN"}));
    const std::string manifest = (dir.path() / "skill-project.toml").string();
    EXPECT_EQ(rows, (std::vector<DoctorRow>{
                        {"skills_dir", CheckStatus::Pass, "Skills directory found: " + skills.string()},
                        {"scope", CheckStatus::Pass, "Project scope selected: " + manifest},
                        {"project_toml", CheckStatus::Pass, "skill-project.toml found: " + manifest},
                        {"embedding_config", CheckStatus::Pass,
                         "Embedding configuration found (endpoint: https://embeddings.example, model: small-model)."},
                        {"api_key", CheckStatus::Pass, "OPENAI_API_KEY environment variable is set."},
                        {"repository_credentials", CheckStatus::Pass,
                         "All configured repository credentials are set: A_TOKEN, B_TOKEN."},
                    }));
    // The last line is the summary; with no warning and no failure it is this sentence instead of
    // the counts.
    EXPECT_EQ(render_doctor_text(rows).back(), "All checks passed.");
}

TEST(DoctorReport, OutsideAProjectWithoutEmbeddingEverythingButTheDirectoryWarns) {
    plumewise::testing::ScratchDir dir;
    const DoctorInputs inputs{.skills_dir = dir.path(), .global = false, .project_root = std::nullopt,
                              .embedding = std::nullopt, .repositories = {}};
    // The key is set here, yet its row still warns: without an embedding configuration the check
    // is skipped, and a skipped check is a warning.
    const std::vector<DoctorRow> rows = doctor_rows(inputs, set_only({"OPENAI_API_KEY"}));
    EXPECT_EQ(statuses_of(rows), (Statuses{{"skills_dir", CheckStatus::Pass},
                                           {"scope", CheckStatus::Warn},
                                           {"project_toml", CheckStatus::Warn},
                                           {"embedding_config", CheckStatus::Warn},
                                           {"api_key", CheckStatus::Warn},
                                           {"repository_credentials", CheckStatus::Pass}}));
    EXPECT_EQ(rows[1].message, "Custom skills scope selected without a project Manifest: " + dir.path().string());
    EXPECT_EQ(rows[2].message, "skill-project.toml not found. Run 'plumewise project init' to create one.");
    EXPECT_EQ(rows[4].message, "No embedding config — API key check skipped.");
    // With no repositories nothing can be missing, so this row passes rather than warns.
    EXPECT_EQ(rows[5].message, "No configured repository requires credentials.");
    // The four warnings are scope, project_toml, embedding_config and api_key.
    EXPECT_EQ(render_doctor_text(rows).back(), "0 error(s), 4 warning(s).");
}

TEST(DoctorReport, GlobalScopeHasFiveRowsAndAFileIsNoSkillsDirectory) {
    plumewise::testing::ScratchDir dir;
    // The path exists but is a plain file, so existence alone must not satisfy the directory
    // check.
    const std::filesystem::path file = dir.write("skills", "not a folder");
    // `project_root` is set as well, but the global scope wins: there is no project_toml row, and
    // the scope message names the skills path.
    const DoctorInputs inputs{.skills_dir = file, .global = true, .project_root = dir.path(), .embedding = kEmbedding,
                              .repositories = {{2, "A"}, {1, "B"}, {3, "A"}}};
    // Only B is set, so the key check warns, and of the three repositories the two that need A are
    // reported.
    const std::vector<DoctorRow> rows = doctor_rows(inputs, set_only({"B"}));
    EXPECT_EQ(statuses_of(rows), (Statuses{{"skills_dir", CheckStatus::Fail},
                                           {"scope", CheckStatus::Pass},
                                           {"embedding_config", CheckStatus::Pass},
                                           {"api_key", CheckStatus::Warn},
                                           {"repository_credentials", CheckStatus::Warn}}));
    EXPECT_EQ(rows[0].message, "Skills directory not found or not a directory: " + file.string());
    EXPECT_EQ(rows[1].message, "Global scope selected: " + file.string());
    EXPECT_EQ(rows[3].message, "OPENAI_API_KEY environment variable not set. Set it to enable embeddings.");
    // A name used by two repositories is listed twice.
    EXPECT_EQ(rows[4].message, "Missing credentials required by configured repositories: A, A.");
    // The one error is skills_dir; the two warnings are api_key and repository_credentials.
    EXPECT_EQ(render_doctor_text(rows).back(), "1 error(s), 2 warning(s).");
}

// The rows are made by hand, one for each status, so only the rendering is tested and no check is
// run.
TEST(DoctorReport, TextAndJsonForms) {
    const std::vector<DoctorRow> rows = {{"skills_dir", CheckStatus::Pass, "Skills directory found: /s"},
                                         {"scope", CheckStatus::Warn, "w"},
                                         {"api_key", CheckStatus::Fail, "f"}};
    // A title, a rule of 40 signs, one line for each row, an empty line and the summary. The
    // summary counts the failed row as the error and the warned row as the warning; the passed row
    // is not counted.
    EXPECT_EQ(render_doctor_text(rows),
              (std::vector<std::string>{"Plumewise Doctor", std::string(40, '='),
                                        "[PASS] skills_dir: Skills directory found: /s", "[WARN] scope: w",
                                        "[FAIL] api_key: f", "", "1 error(s), 1 warning(s)."}));
    // Compared byte for byte: two-space indent, keys in alphabetical order, statuses in lower case
    // unlike the text form, and no line break at the end.
    EXPECT_EQ(render_doctor_json(rows),
              "[\n"
              "  {\n"
              "    \"check\": \"skills_dir\",\n"
              "    \"message\": \"Skills directory found: /s\",\n"
              "    \"status\": \"pass\"\n"
              "  },\n"
              "  {\n"
              "    \"check\": \"scope\",\n"
              "    \"message\": \"w\",\n"
              "    \"status\": \"warn\"\n"
              "  },\n"
              "  {\n"
              "    \"check\": \"api_key\",\n"
              "    \"message\": \"f\",\n"
              "    \"status\": \"fail\"\n"
              "  }\n"
              "]");
}

// Uses variable names of its own in the real environment and unsets them afterwards, so other
// tests in the process don't see them.
TEST(DoctorReport, AVariableSetToTheEmptyTextCountsAsSet) {
    ::setenv("PLUMEWISE_DOCTOR_TEST_EMPTY", "", 1);
    ::unsetenv("PLUMEWISE_DOCTOR_TEST_UNSET");
    ::setenv("PLUMEWISE_DOCTOR_TEST_BYTES", "\xff\xfe", 1);
    EXPECT_TRUE(environment_variable_is_set("PLUMEWISE_DOCTOR_TEST_EMPTY"));
    EXPECT_FALSE(environment_variable_is_set("PLUMEWISE_DOCTOR_TEST_UNSET"));
    // The value holds the bytes ff fe, which are not valid UTF-8; such a variable counts as not
    // set although it exists.
    EXPECT_FALSE(environment_variable_is_set("PLUMEWISE_DOCTOR_TEST_BYTES"));
    ::unsetenv("PLUMEWISE_DOCTOR_TEST_EMPTY");
    ::unsetenv("PLUMEWISE_DOCTOR_TEST_BYTES");
}

}  // namespace
}  // namespace plumewise::cli::cli
