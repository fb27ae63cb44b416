/*
 * Finds run folders below a root and reads a run's start time from its path. A folder counts as a
 * run when it directly holds a regular file named summary.json; find_run_dirs walks the tree for
 * these, and run_started_at works on the path text alone without touching the disk.
 */
#include <algorithm>
#include <system_error>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a link named summary.json does not make its folder a
// run. A failed status query counts as no.
bool is_summary_file(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.path().filename() == "summary.json" && fs::is_regular_file(entry.symlink_status(ignored));
}

// A run's kept scratch folders: copies of a project that may hold earlier runs of its own.
bool is_retained_workspaces(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.path().filename() == "workspaces" && entry.is_directory(ignored) && !entry.is_symlink(ignored) &&
           fs::is_regular_file(fs::symlink_status(entry.path().parent_path() / "summary.json", ignored));
}

}  // namespace

// Throws when the root does not exist and also when the walk finds no run, so a returned list is
// never empty.
std::vector<fs::path> find_run_dirs(const fs::path& root) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) {
        throw EvalError::scorecard_root_missing(root);
    }
    std::vector<fs::path> runs;
    // A root that is a link is followed; links below it are not (no follow_directory_symlink).
    fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (is_summary_file(*entry)) runs.push_back(entry->path().parent_path());
        // Acts only on the entry just read and has to come before the increment, which would
        // otherwise step into the folder.
        if (is_retained_workspaces(*entry)) entry.disable_recursion_pending();
    }
    // Directory order is unspecified; sorting makes the result repeatable and puts equal paths
    // side by side, as unique needs.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    if (runs.empty()) {
        throw EvalError::scorecard_without_runs(root);
    }
    return runs;
}

// Tries the path from its last component upwards, so the innermost stamped folder wins. Gives
// nullopt when no component is a stamp.
std::optional<std::string> run_started_at(const fs::path& run_dir) {
    std::vector<std::string> names;
    for (const fs::path& component : run_dir) names.push_back(component.string());
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        std::string_view text = *name;
        // Drops a suffix after the stamp: a name ending in "Z-a1" loses those four characters. A
        // plain trailing Z goes in the next step, so both forms reach the stamp test alike.
        if (const std::size_t cut = text.find("Z-"); cut != std::string_view::npos) text = text.substr(0, cut);
        if (text.ends_with('Z')) text.remove_suffix(1);
        if (!artifacts::is_run_stamp(text)) continue;
        // Ten characters of date, one separator, then eight of clock. Folder names write the clock
        // with hyphens, so "10-20-30" becomes "10:20:30".
        std::string clock(text.substr(11, 8));
        std::replace(clock.begin(), clock.end(), '-', ':');
        return std::string(text.substr(0, 10)) + "T" + clock + "Z";
    }
    return std::nullopt;
}

}  // namespace plumewise::agents::evals::scorecard
