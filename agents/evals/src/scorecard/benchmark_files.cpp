/*
 * Lists the files that make up a benchmark: for each suite its checks, its prompts and the prompt
 * files its judges name. Each is checked for existence before it is listed, and the first one
 * missing throws an error that names it, so a returned list is complete.
 */
#include <optional>
#include <string>

#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/scorecard/metrics_file.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw on a path that cannot be examined; it counts as missing,
// and the caller raises its own error.
bool directory_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

fs::path suite_file(const fs::path& suite, const char* name) {
    fs::path file = suite / name;
    if (!file_exists(file)) {
        throw EvalError::suite_file_missing(suite, name, file);
    }
    return file;
}

void add_judge_prompts(const fs::path& suite, const fs::path& checks_path, std::vector<fs::path>& files) {
    checks::ChecksFile checks;
    try {
        checks = checks::load_checks_file(checks_path);
    } catch (const checks::ChecksLoadError& failure) {
        throw EvalError::scorecard_input_unreadable(checks_path.string(), failure.what());
    }
    for (const checks::JudgeDefinition& judge : checks.judge) {
        // Pointers, so that the three optional texts are not copied into the list.
        for (const std::optional<std::string>* written :
             {&judge.prompt_file, &judge.system_prompt_file, &judge.retry_prompt_file}) {
            if (!*written) continue;
            // Prompt files are relative to the suite's folder; joining an absolute path gives that
            // path alone.
            fs::path resolved = suite / **written;
            if (!file_exists(resolved)) {
                throw EvalError::judge_prompt_missing(judge.name, checks_path, **written, resolved);
            }
            // A prompt shared by several judges is listed once for each; benchmark_digest drops
            // the duplicates.
            files.push_back(std::move(resolved));
        }
    }
}

}  // namespace

std::vector<fs::path> benchmark_files(const fs::path& metrics_path, const MetricsFile& metrics) {
    // For bench/metrics.toml the base is bench, so the entry suites/a becomes bench/suites/a; an
    // absolute entry stays as it is.
    const fs::path base = metrics_path.parent_path();
    std::vector<fs::path> files;
    for (const fs::path& entry : metrics.suites) {
        // An empty base keeps a relative entry relative, that is against the current folder.
        const fs::path suite = entry.is_absolute() || base.empty() ? entry : base / entry;
        if (!directory_exists(suite)) {
            throw EvalError::metrics_suite_missing(metrics_path, entry, suite);
        }
        const fs::path checks_path = suite_file(suite, "checks.toml");
        fs::path prompts_path = suite_file(suite, "prompts.csv");
        // Copied, not moved like the prompts path, because add_judge_prompts still reads it.
        files.push_back(checks_path);
        files.push_back(std::move(prompts_path));
        add_judge_prompts(suite, checks_path, files);
    }
    return files;
}

}  // namespace plumewise::agents::evals::scorecard
