/*
 * Makes the folder a run writes into, and goes through older run folders for trial output to
 * clear. A folder is named by its start time cut to seconds, so two runs can want the same name;
 * an exclusive mkdir settles who gets it, and the other moves on to a numbered suffix. The cleanup
 * walks down from run to agent to case to trial folder, and passes over links at each level.
 */
#include "plumewise/agents/evals/run/run_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/runner/trial_output_files.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;

namespace {

constexpr int kLastSuffix = 999;

// Fails with EEXIST when the name is taken, whoever took it: the exclusive claim.
int make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

// The folders in `folder` that `wanted` names, links left out.
std::vector<fs::path> subfolders(const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    std::vector<fs::path> found;
    std::error_code error;
    // An error ends the walk quietly, so a missing or unreadable folder gives an empty or shorter
    // list instead of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored) && wanted(it->path().filename().string())) {
            found.push_back(it->path());
        }
    }
    return found;
}

bool is_unfinished_runtime(const fs::path& agent_dir) {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link named summary.json counts as a
    // summary that is there.
    return !fs::exists(fs::symlink_status(agent_dir / "summary.json", error));
}

}  // namespace

std::string run_stamp(core::time::UtcTime start) {
    std::string text = core::time::format_rfc3339(std::chrono::floor<std::chrono::seconds>(start));
    // A time of 10:20:30 becomes 10-20-30, which keeps the text usable as a folder name.
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

fs::path create_run_folder(const fs::path& output_dir, std::string_view stamp) {
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error) {
        throw EvalError::output_dir_unmade(output_dir, error.message());
    }
    // Tries the bare stamp, then stamp-2, up to stamp-999. Only EEXIST moves on to the next name;
    // another errno, such as EACCES, is thrown at once because a new suffix would not cure it.
    for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
        const fs::path folder =
            output_dir / (suffix == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(suffix));
        const int failure = make_folder(folder);
        if (failure == 0) return folder;
        if (failure != EEXIST) {
            throw artifacts::ArtifactError(artifacts::ArtifactError::Kind::Io,
                                           std::error_code(failure, std::generic_category()).message());
        }
    }
    throw artifacts::ArtifactError(artifacts::ArtifactError::Kind::RunDirExhausted, std::string(stamp));
}

std::size_t remove_leftover_trial_files(const fs::path& output_dir) {
    const auto any = [](const std::string&) { return true; };
    std::size_t removed = 0;
    for (const fs::path& run_folder : subfolders(output_dir, artifacts::is_run_folder_name)) {
        for (const fs::path& agent_dir : subfolders(run_folder, any)) {
            if (!is_unfinished_runtime(agent_dir)) continue;
            for (const fs::path& case_dir : subfolders(agent_dir, any)) {
                for (const fs::path& trial_dir :
                     subfolders(case_dir, [](const std::string& name) { return name.starts_with("trial-"); })) {
                    removed += runner::remove_orphaned_trial_output(trial_dir);
                }
            }
        }
    }
    return removed;
}

}  // namespace plumewise::agents::evals::run
