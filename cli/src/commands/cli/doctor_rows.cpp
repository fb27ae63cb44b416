/*
 * Builds the doctor's own report rows from facts gathered beforehand and renders a list of rows as
 * JSON or text. Each row function judges one topic and returns a check name, a status and a
 * message. Whether a variable is set is asked through a callable passed in, so the row functions
 * do not read the environment themselves. Both renderers take the words for a status from one
 * table.
 */
#include "commands/cli/doctor_rows.hpp"
#include "plumewise/core/storage/filesystem_storage.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>


namespace plumewise::cli::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestFileName = "skill-project.toml";
constexpr std::string_view kApiKeyVariable = "OPENAI_API_KEY";

DoctorRow pass(std::string check, std::string message) {
    return {std::move(check), CheckStatus::Pass, std::move(message)};
}
DoctorRow warn(std::string check, std::string message) {
    return {std::move(check), CheckStatus::Warn, std::move(message)};
}

std::string display(const fs::path& path) { return path.string(); }

// Not foundation::text::join: empty names at the front (an `env_var = ""` not yet refused) add no separator.
std::string join(const std::vector<std::string>& names) {
    std::string joined;
    // The separator depends on the text so far, not on the position: "A" and "B" give "A, B",
    // while an empty name followed by "A" gives just "A".
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Of the rows built in this file, this is the one that can fail; the others pass or warn.
DoctorRow skills_dir_row(const fs::path& skills_dir) {
    if (core::storage::storage_directory_exists(skills_dir)) return pass("skills_dir", "Skills directory found: " + display(skills_dir));
    return {"skills_dir", CheckStatus::Fail, "Skills directory not found or not a directory: " + display(skills_dir)};
}

// Global scope wins even when a project root is known. A skills directory with neither is allowed
// but earns a warning.
DoctorRow scope_row(const DoctorInputs& inputs) {
    if (inputs.global) return pass("scope", "Global scope selected: " + display(inputs.skills_dir));
    if (inputs.project_root) {
        return pass("scope", "Project scope selected: " + display(*inputs.project_root / kManifestFileName));
    }
    return warn("scope", "Custom skills scope selected without a project Manifest: " + display(inputs.skills_dir));
}

DoctorRow project_toml_row(const std::optional<fs::path>& project_root) {
    if (project_root) {
        return pass("project_toml", "skill-project.toml found: " + display(*project_root / kManifestFileName));
    }
    return warn("project_toml", "skill-project.toml not found. Run 'plumewise project init' to create one.");
}

DoctorRow embedding_row(const std::optional<core::service::EmbeddingSettings>& embedding) {
    if (embedding) {
        return pass("embedding_config", "Embedding configuration found (endpoint: " + embedding->openai_base_url +
                                            ", model: " + embedding->embedding_model + ").");
    }
    return warn("embedding_config",
                "No embedding configuration. Semantic search and reindex are disabled. Add "
                "[tool.plumewise.embedding] to skill-project.toml.");
}

DoctorRow api_key_row(bool has_embedding, const VariableIsSet& is_set) {
    // The skipped check is reported as a warning, not with the Skip status, so it counts in the
    // summary. A project without embedding settings therefore gets two warnings, this one and the
    // embedding row's.
    if (!has_embedding) return warn("api_key", "No embedding config — API key check skipped.");
    if (is_set(kApiKeyVariable)) return pass("api_key", "OPENAI_API_KEY environment variable is set.");
    return warn("api_key", "OPENAI_API_KEY environment variable not set. Set it to enable embeddings.");
}

// Takes the list by value because it sorts it, leaving the caller's inputs in their order.
DoctorRow credentials_row(std::vector<RepositoryCredentialNeed> repositories, const VariableIsSet& is_set) {
    // The stable sort keeps equal priorities in their given order: priorities 5, 1, 5 come out as
    // 1, then the first 5, then the second.
    std::stable_sort(repositories.begin(), repositories.end(),
                     [](const auto& a, const auto& b) { return a.priority < b.priority; });
    std::vector<std::string> names;
    std::vector<std::string> missing;
    for (const RepositoryCredentialNeed& repository : repositories) {
        if (!repository.token_variable) continue;
        // Names are not made unique, so two repositories that share a variable list it twice.
        names.push_back(*repository.token_variable);
        if (!is_set(*repository.token_variable)) missing.push_back(*repository.token_variable);
    }
    if (names.empty()) return pass("repository_credentials", "No configured repository requires credentials.");
    // One missing variable is enough for the warning, and the message lists the missing ones
    // without those that are set.
    if (!missing.empty()) {
        return warn("repository_credentials",
                    "Missing credentials required by configured repositories: " + join(missing) + ".");
    }
    return pass("repository_credentials", "All configured repository credentials are set: " + join(names) + ".");
}

struct StatusNames {
    std::string_view json_word;
    std::string_view label;
};

// Indexed by CheckStatus.
constexpr StatusNames kStatusNames[] = {{"pass", "[PASS]"}, {"warn", "[WARN]"}, {"fail", "[FAIL]"}, {"skip", "[SKIP]"}};

// The status is used as an index without a range check, so the table needs an entry for each
// CheckStatus, in the order of the enum.
const StatusNames& names_of(CheckStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }

// Skipped rows are not counted: passes and skips alone give "All checks passed.", while one
// warning gives "0 error(s), 1 warning(s)."
std::string summary_line(const std::vector<DoctorRow>& rows) {
    const auto count = [&](CheckStatus status) {
        return std::count_if(rows.begin(), rows.end(), [&](const DoctorRow& row) { return row.status == status; });
    };
    const auto errors = count(CheckStatus::Fail);
    const auto warnings = count(CheckStatus::Warn);
    if (errors == 0 && warnings == 0) return "All checks passed.";
    return std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s).";
}

}  // namespace

bool environment_variable_is_set(std::string_view name) {
    // The name is copied into a string because getenv needs a terminating null, which a
    // string_view does not promise. A value that is not valid UTF-8 counts as not set.
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr && foundation::text::is_valid_utf8(value);
}

// The order is part of the contract: cli_doctor_command reads the first row as the skills
// directory's. Global scope leaves out the project_toml row, giving five rows instead of six.
std::vector<DoctorRow> doctor_rows(const DoctorInputs& inputs, const VariableIsSet& is_set) {
    std::vector<DoctorRow> rows;
    rows.push_back(skills_dir_row(inputs.skills_dir));
    rows.push_back(scope_row(inputs));
    if (!inputs.global) rows.push_back(project_toml_row(inputs.project_root));
    rows.push_back(embedding_row(inputs.embedding));
    rows.push_back(api_key_row(inputs.embedding.has_value(), is_set));
    rows.push_back(credentials_row(inputs.repositories, is_set));
    return rows;
}

std::string render_doctor_json(const std::vector<DoctorRow>& rows) {
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (const DoctorRow& row : rows) {
        // The three pairs form one object, and the ordered type keeps them as check, message,
        // status.
        report.push_back({{"check", row.check}, {"message", row.message}, {"status", names_of(row.status).json_word}});
    }
    // A path that is not UTF-8 must not make the report fail.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Two heading lines, one line per row, a blank line and the summary: six rows make ten lines.
std::vector<std::string> render_doctor_text(const std::vector<DoctorRow>& rows) {
    std::vector<std::string> lines{"Plumewise Doctor", std::string(40, '=')};
    for (const DoctorRow& row : rows) {
        lines.push_back(std::string(names_of(row.status).label) + " " + row.check + ": " + row.message);
    }
    lines.emplace_back();
    lines.push_back(summary_line(rows));
    return lines;
}

}  // namespace plumewise::cli::cli
