/*
 * Refreshes the index of one named repository or of all configured ones. The names are settled
 * before the first refresh, then handled one by one, with failures collected on the way. When the
 * loop ends, a non-empty collection becomes one exception, so the command still fails after a
 * partial success.
 */
#include <filesystem>
#include <vector>

#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/repository/index_refresh.hpp"

namespace plumewise::cli::repo {

namespace {

struct RefreshFailure {
    std::string name;
    std::string error;
};

// Gives one checked name, or all names by priority. An unknown name throws here, outside the
// loop's try block, so it is reported as not found and not as a failed refresh.
std::vector<std::string> names_to_refresh(const core::repository::RepositoryManager& manager,
                                          const std::optional<std::string>& name) {
    if (name) {
        if (!manager.get_repository(*name)) throw json_boundary::CliError::config("Repository '" + *name + "' not found");
        return {*name};
    }
    std::vector<std::string> names;
    for (const auto& definition : manager.repositories_by_priority()) names.push_back(definition.name);
    return names;
}

// The plural follows the number attempted, not the number failed: one failure among three reads "1
// of 3 repositories failed to refresh:", a single attempt "1 of 1 repository". One indented line
// per failure follows.
json_boundary::CliError refresh_failed(const std::vector<RefreshFailure>& failures, std::size_t attempted) {
    std::string text = std::to_string(failures.size()) + " of " + std::to_string(attempted) + " repositor" +
                       (attempted == 1 ? "y" : "ies") + " failed to refresh:";
    for (const RefreshFailure& failure : failures) text += "\n  - " + failure.name + ": " + failure.error;
    return json_boundary::CliError::validation(text);
}

}  // namespace

// One repository after another, in priority order; a failure is told at once and the others
// are still refreshed.
void repo_refresh_command(const RepoRefreshOptions& options) {
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::filesystem::path cache_root = core::cache::ContentCache::root_dir();
    const std::vector<std::string> names = names_to_refresh(manager, options.name);
    // Only a run without a name can get here with an empty list, and having nothing to refresh
    // counts as success.
    if (names.empty()) {
        output::print_line(output::format_info_line("No repositories configured to refresh"));
        return;
    }
    std::vector<RefreshFailure> failures;
    for (const std::string& name : names) {
        try {
            const std::size_t count = core::repository::resolve_current_ref(manager, cache_root, name);
            output::print_line(output::format_ok_line("Refreshed " + name + ": " + std::to_string(count) + " skill" +
                                                      (count == 1 ? "" : "s")));
        } catch (const std::exception& failure) {
            // Straight to standard error, so that a captured JSON run still shows it.
            output::print_remark_line("[ERROR] Failed to refresh " + name + ": " + failure.what());
            failures.push_back({name, failure.what()});
        }
    }
    // Thrown after the loop, so that repositories refreshed before or after a failing one keep
    // their result.
    if (!failures.empty()) throw refresh_failed(failures, names.size());
}

}  // namespace plumewise::cli::repo
