/*
 * Clears temporary folders that earlier runs left behind, and those of the current run on request.
 * Removal is left to the shared temp folder helpers; the code here supplies predicates that return
 * true for a folder that may go. Ordinary scratch folders are spared by the process id in their
 * name, Codex homes by the login they hold, and both removals add to one count.
 */
#include "plumewise/agents/evals/isolation/leftover_scratch.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::evals::isolation {

namespace fs = std::filesystem;

namespace {

// An array of one, because the removal helper takes a span of prefixes.
constexpr std::array<std::string_view, 1> kCodexHomePrefix = {codex_home::kCodexHomeFolderPrefix};

/// Whether `folder` ("<prefix><pid>-...") was made by one of `runs`.
bool made_by_one_of(const fs::path& folder, std::span<const std::string_view> prefixes, const std::set<int>& runs) {
    const std::string name = folder.filename().string();
    for (const std::string_view prefix : prefixes) {
        if (!name.starts_with(prefix)) continue;
        const std::string_view owner = std::string_view(name).substr(prefix.size());
        int pid = 0;
        // Parsing stops at the first non-digit, so "4120-ab" after the prefix gives 4120. A name
        // with no number there belongs to no run.
        const auto [end, error] = std::from_chars(owner.data(), owner.data() + owner.size(), pid);
        if (error == std::errc() && end != owner.data() && runs.contains(pid)) return true;
    }
    return false;
}

}  // namespace

LeftoverScratch remove_leftover_scratch_folders(std::span<const std::string_view> prefixes,
                                                const std::set<int>& busy_runs) {
    LeftoverScratch leftover;
    leftover.removed = foundation::files::remove_orphaned_temp_folders(
        prefixes, {}, [&](const fs::path& folder) { return !made_by_one_of(folder, prefixes, busy_runs); });
    // Taken once, so that the Codex homes are judged against the same environment.
    const auto environment = foundation::platform::EnvironmentSnapshot::current();
    leftover.removed += foundation::files::remove_orphaned_temp_folders(kCodexHomePrefix, {}, [&](const fs::path& folder) {
        if (codex_home::holds_no_other_login(folder, environment)) return true;
        // The predicate also records what it refuses, so the caller can report the homes that were
        // kept.
        leftover.kept_codex_homes.push_back(folder);
        return false;
    });
    // Failing to find the temp folder does not undo the removal, so the error is dropped.
    std::error_code ignored;
    leftover.temp_folder = foundation::files::system_temp_folder(ignored);
    return leftover;
}

std::size_t remove_own_scratch_folders(std::span<const std::string_view> prefixes) {
    return foundation::files::remove_own_temp_folders(prefixes);
}

}  // namespace plumewise::agents::evals::isolation
