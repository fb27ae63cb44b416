/*
 * Finds the optimisation configurations below a project root and lists the files each one ties to:
 * the configuration itself, its suite, its checks and its output folder. A file counts as a
 * configuration when it ends in .toml and parses as a SkillOptToml. Entries are added as the walk
 * meets them, with no sorting or removal of duplicates.
 */
#include "plumewise/agents/skillopt/config/optimisation_files.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "plumewise/agents/evals/run/evaluation_files.hpp"
#include "plumewise/agents/skillopt/config/skillopt_toml.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::skillopt::config {

namespace {

namespace fs = std::filesystem;

// Far larger than any configuration; a bigger file is no configuration.
constexpr std::size_t kLargestConfiguration = 1024 * 1024;

// A project holds TOML files of other kinds, so one that is too large, unreadable or of another
// shape gives nullopt instead of ending the walk.
std::optional<SkillOptToml> configuration_in(const fs::path& file) {
    try {
        const std::optional<std::string> text = foundation::files::read_file_capped(file, kLargestConfiguration);
        if (!text) return std::nullopt;
        return parse_skillopt_toml(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<fs::path> optimisation_files(const fs::path& project_root) {
    std::vector<fs::path> files;
    const auto add = [&](const std::vector<fs::path>& paths) { files.insert(files.end(), paths.begin(), paths.end()); };
    std::error_code error;
    // An error from opening or advancing the iterator ends the loop, and the files found so far
    // are still returned.
    for (fs::recursive_directory_iterator it(project_root, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && it->path().filename() == ".git") {
            // Without this the walk would descend into .git on the next increment.
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".toml" || !it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        const std::optional<SkillOptToml> configuration = configuration_in(it->path());
        if (!configuration) continue;
        // Its paths are taken in its own folder, as `optimization run` takes them.
        const fs::path base = it->path().parent_path();
        files.push_back(it->path());
        add(evals::run::with_own_folder(project_root, resolve_against(base, configuration->suite)));
        if (configuration->checks) {
            add(evals::run::checks_files(project_root, resolve_against(base, *configuration->checks)));
        }
        files.push_back(resolve_against(base, configuration->out_dir));
    }
    return files;
}

}  // namespace plumewise::agents::skillopt::config
