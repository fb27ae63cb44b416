#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "plumewise/agents/evals/isolation/workspace_files.hpp"
#include "plumewise/agents/evals/run/evaluation_files.hpp"
#include "plumewise/agents/skillopt/config/optimisation_files.hpp"
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/agents/skillopt/training/run_driver.hpp"
#include "plumewise/core/toml/document_edit.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/value_edit.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "runs/run_dir_files.hpp"
#include "runs/run_inputs.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace {

namespace fs = std::filesystem;
namespace toml = core::toml;

// Far more runs than can start within one second under one folder.
constexpr int kMaxRunFolderSuffix = 10'000;

std::string read_config_text(const fs::path& path) {
    if (!config::entry_exists(path)) {
        throw SkilloptError::config_missing(path);
    }
    return read_text_or_refuse(path, SkilloptError::config_unreadable);
}

config::SkillOptToml parsed_config(std::string_view text) {
    try {
        return config::parse_skillopt_toml(text);
    } catch (const core::ServiceError& error) {
        if (error.kind() != core::ServiceError::Kind::TomlRead) throw;
        throw SkilloptError::invalid_toml(error.what());
    }
}

void make_out_dir(const fs::path& out_dir) {
    std::error_code error;
    fs::create_directories(out_dir, error);
    if (error) throw SkilloptError::out_dir_unmade(error.message());
}

fs::path created_run_folder(const fs::path& out_dir) {
    try {
        return create_run_folder(out_dir, core::time::utc_now());
    } catch (const fs::filesystem_error& failure) {
        throw SkilloptError::run_dir_unmade(failure.code().message());
    }
}

void archive_input_file(const fs::path& run_dir, const fs::path& source, const std::string& name) {
    std::error_code error;
    fs::copy_file(source, run_dir / name, fs::copy_options::overwrite_existing, error);
    if (error) {
        throw SkilloptError::unarchived(source, error.message());
    }
}

// What the skill ships besides its document, so that every trial of the run, a resumed one too,
// gets it: the skill's folder without its document and without what an `eval run` trial of it
// leaves out (its project's evaluation, the optimisation configurations there and what they name,
// any run's records), nor this run's suite, checks and outputs.
void archive_skill_files(const fs::path& run_dir, const fs::path& skill, const fs::path& out_dir,
                         const fs::path& suite, const std::optional<fs::path>& checks) {
    const fs::path skill_dir = skill.has_parent_path() ? skill.parent_path() : fs::path(".");
    std::vector<fs::path> left_out = evals::run::project_evaluation_files(skill_dir);
    const auto add = [&](const std::vector<fs::path>& paths) {
        left_out.insert(left_out.end(), paths.begin(), paths.end());
    };
    add(config::optimisation_files(skill_dir));
    add(evals::run::with_own_folder(skill_dir, suite));
    if (checks) add(evals::run::checks_files(skill_dir, *checks));
    left_out.push_back(out_dir);
    for (fs::path& path : left_out) {
        // A path that cannot be resolved is left out as written, never dropped.
        std::error_code error;
        fs::path resolved = fs::weakly_canonical(path, error);
        if (!error) path = std::move(resolved);
    }
    const std::string excluded[] = {skill.filename().string()};
    try {
        fs::create_directories(state::skill_files_path(run_dir));
        evals::isolation::copy_dir_tree(skill_dir, state::skill_files_path(run_dir), excluded, left_out);
    } catch (const fs::filesystem_error& failure) {
        throw SkilloptError::unarchived(skill_dir, failure.code().message());
    }
}

// A string value replaced in its own bytes, so a comment after it and its quoting stay.
std::string with_string(const std::string& text, const std::string& key, const fs::path& old_value,
                        const std::string& value) {
    const toml::ValuePathStep path[] = {{key, std::nullopt}};
    if (auto edited = toml::replace_string_value(text, path, old_value.string(), value)) return *edited;
    return toml::replace_top_level_key(text, key, value);
}

// The configuration as the run directory keeps it: every byte as written, but the inputs named
// by their archived copies and the isolation in force.
std::string provenance_config(const std::string& text, const config::SkillOptToml& file, bool isolate_set) {
    try {
        std::string edited = with_string(text, "skill", file.skill, "skill.md");
        edited = with_string(edited, "suite", file.suite, "suite.csv");
        if (file.checks) edited = with_string(edited, "checks", *file.checks, "checks.toml");
        if (isolate_set) edited = toml::replace_top_level_key(edited, "isolate", file.isolate.value_or(true));
        return edited;
    } catch (const core::ServiceError& error) {
        if (error.kind() == core::ServiceError::Kind::TomlRead) {
            throw SkilloptError::invalid_toml(error.what());
        }
        if (error.kind() == core::ServiceError::Kind::TomlWrite) {
            throw SkilloptError::provenance_unwritable(error.what());
        }
        throw;
    }
}

void refuse_unstartable_optimizer(const RunInputs& inputs) {
    std::optional<config::RunConfig> run_config;
    try {
        run_config = config::build_run_config(inputs.file, inputs.optimizer_agent);
    } catch (const std::exception&) {
        return;  // refused where it always was, after the inputs are archived
    }
    training::refuse_unstartable_optimizer(*run_config, inputs.suite.cases, inputs.checks.size());
}

}  // namespace

fs::path create_run_folder(const fs::path& out_dir, core::time::UtcTime start) {
    const std::string name = state::run_dir_name(start);
    for (int suffix = 1; suffix <= kMaxRunFolderSuffix; ++suffix) {
        const fs::path folder = out_dir / (suffix == 1 ? name : name + "-" + std::to_string(suffix));
        // Exclusive: a folder another run made in the same second is never shared.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) {
            throw fs::filesystem_error("mkdir", folder, std::error_code(errno, std::generic_category()));
        }
    }
    throw fs::filesystem_error("mkdir", out_dir / name, std::make_error_code(std::errc::file_exists));
}

std::string run_optimization(const FreshRunRequest& request, const evals::runner::EvalRunner& runner,
                             foundation::progress::RunVoice& voice) {
    const std::string text = read_config_text(request.config);
    config::SkillOptToml file = parsed_config(text);
    if (request.out_dir) file.out_dir = *request.out_dir;
    const bool isolate_set = file.isolate.has_value() || request.no_isolation;
    if (request.no_isolation) file.isolate = false;
    const fs::path base_dir = request.config.has_parent_path() ? request.config.parent_path() : fs::path(".");
    RunInputs inputs = load_run_inputs(file, base_dir, voice, SkilloptError::skill_unreadable);

    const fs::path out_dir = config::resolve_against(base_dir, inputs.file.out_dir);
    remove_leftover_temporaries(out_dir, voice);
    make_out_dir(out_dir);
    // An optimizer that cannot start is refused before the run folder is made: a folder without
    // training would read as a damaged run.
    training_call([&] { refuse_unstartable_optimizer(inputs); });
    const fs::path run_dir = created_run_folder(out_dir);
    archive_input_file(run_dir, config::resolve_against(base_dir, inputs.file.skill), "skill.md");
    const fs::path suite = config::resolve_against(base_dir, inputs.file.suite);
    archive_input_file(run_dir, suite, "suite.csv");
    std::optional<fs::path> checks;
    if (inputs.file.checks) {
        checks = config::resolve_against(base_dir, *inputs.file.checks);
        archive_input_file(run_dir, *checks, "checks.toml");
    }
    archive_skill_files(run_dir, config::resolve_against(base_dir, inputs.file.skill), out_dir, suite, checks);
    const std::string provenance = provenance_config(text, inputs.file, isolate_set);
    try {
        foundation::files::write_file_atomically(run_dir / "optimize.toml", provenance);
    } catch (const fs::filesystem_error& error) {
        throw SkilloptError::io(error);
    }

    const config::RunConfig run_config = config::build_run_config(inputs.file, inputs.optimizer_agent);
    const training::TrainingOutcome outcome = training_call([&] {
        return training::optimize_skill(run_config, inputs.skill_text, inputs.file.skill_name, inputs.suite.cases,
                                        std::move(inputs.checks), run_dir, runner, voice);
    });
    return closing_line(run_dir, outcome.best_skill, voice);
}

}  // namespace plumewise::agents::skillopt::runs
