/*
 * Clears scratch folders that agent runs leave in the temp folder, in two ways: a sweep for
 * folders whose runs ended without cleaning up, and a removal of the caller's own. The sweep
 * deletes folders of the plain prefixes outright but tests each codex home first and keeps those
 * that fail. Its notices go to stderr, so a command's output on stdout stays free of them.
 */
#include "commands/common/leftover_scratch.hpp"

#include <array>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"
#include "plumewise/agents/evals/isolation/scratch_folders.hpp"
#include "plumewise/agents/skillopt/training/trial_runs.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace plumewise::cli {

namespace {

namespace fs = std::filesystem;

// Both functions below use this list, so a prefix added here is swept without a look inside the
// folder.
constexpr std::array<std::string_view, 3> kScratchPrefixes = {agents::evals::isolation::kWorkspaceFolderPrefix,
                                                              agents::evals::isolation::kSessionsFolderPrefix,
                                                              agents::skillopt::training::kTrialFolderPrefix};
// Kept out of the list above because these folders need the login check.
constexpr std::array<std::string_view, 1> kCodexHomePrefix = {agents::evals::codex_home::kCodexHomeFolderPrefix};

}  // namespace

void remove_leftover_scratch_folders() {
    std::size_t removed = foundation::files::remove_orphaned_temp_folders(kScratchPrefixes);
    // A codex home may hold the one login codex refreshed during the run that left it.
    const auto environment = foundation::platform::EnvironmentSnapshot::current();
    std::vector<fs::path> kept;
    // True lets a folder go and false keeps it; only deleted ones add to the count.
    removed += foundation::files::remove_orphaned_temp_folders(kCodexHomePrefix, {}, [&](const fs::path& folder) {
        if (agents::evals::codex_home::holds_no_other_login(folder, environment)) return true;
        kept.push_back(folder);
        return false;
    });
    std::error_code error;
    // The error_code form does not throw; the path only serves the notice.
    const fs::path tmp = fs::temp_directory_path(error);
    if (removed > 0) {
        std::cerr << "notice: removed " << removed << " scratch folder(s) left in " << tmp.string()
                  << " by runs that ended without cleaning up\n";
    }
    for (const fs::path& folder : kept) {
        std::cerr << "notice: kept " << folder.string()
                  << ": a run that ended without cleaning up left a codex login there that differs from yours; if "
                     "codex asks you to log in, copy its auth.json back, then delete the folder\n";
    }
}

std::size_t remove_own_scratch_folders() { return foundation::files::remove_own_temp_folders(kScratchPrefixes); }

}  // namespace plumewise::cli
