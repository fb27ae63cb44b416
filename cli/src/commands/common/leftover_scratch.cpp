#include "commands/common/leftover_scratch.hpp"

#include <array>
#include <iostream>
#include <string_view>
#include <system_error>

#include "plumewise/agents/evals/isolation/scratch_folders.hpp"
#include "plumewise/agents/skillopt/training/trial_runs.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace plumewise::cli {

namespace {

constexpr std::array<std::string_view, 3> kScratchPrefixes = {agents::evals::isolation::kWorkspaceFolderPrefix,
                                                              agents::evals::isolation::kSessionsFolderPrefix,
                                                              agents::skillopt::training::kTrialFolderPrefix};

}  // namespace

void remove_leftover_scratch_folders() {
    const std::size_t removed = foundation::files::remove_orphaned_temp_folders(kScratchPrefixes);
    if (removed == 0) return;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::cerr << "notice: removed " << removed << " scratch folder(s) left in " << folder.string()
              << " by runs that ended without cleaning up\n";
}

std::size_t remove_own_scratch_folders() { return foundation::files::remove_own_temp_folders(kScratchPrefixes); }

}  // namespace plumewise::cli
