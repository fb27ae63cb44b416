#include "plumewise/agents/evals/isolation/leftover_scratch.hpp"

#include <array>
#include <system_error>

#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::evals::isolation {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 1> kCodexHomePrefix = {codex_home::kCodexHomeFolderPrefix};

}  // namespace

LeftoverScratch remove_leftover_scratch_folders(std::span<const std::string_view> prefixes) {
    LeftoverScratch leftover;
    leftover.removed = foundation::files::remove_orphaned_temp_folders(prefixes);
    const auto environment = foundation::platform::EnvironmentSnapshot::current();
    leftover.removed += foundation::files::remove_orphaned_temp_folders(kCodexHomePrefix, {}, [&](const fs::path& folder) {
        if (codex_home::holds_no_other_login(folder, environment)) return true;
        leftover.kept_codex_homes.push_back(folder);
        return false;
    });
    std::error_code ignored;
    leftover.temp_folder = foundation::files::system_temp_folder(ignored);
    return leftover;
}

std::size_t remove_own_scratch_folders(std::span<const std::string_view> prefixes) {
    return foundation::files::remove_own_temp_folders(prefixes);
}

}  // namespace plumewise::agents::evals::isolation
