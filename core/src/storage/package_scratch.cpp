/*
 * Makes the scratch folders for package work and clears away those that earlier runs left behind.
 * The first request in a process sweeps the leftovers and sets up removal on interrupt before it
 * makes its folder; later requests only make theirs.
 */
#include "plumewise/core/storage/package_scratch.hpp"

#include <array>
#include <iostream>

#include "plumewise/foundation/process/interrupt_cleanup.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/once.hpp"

namespace plumewise::core::storage {

namespace fs = std::filesystem;

namespace {

// A new scratch prefix must be added here, or its leftover folders are never swept.
constexpr std::array<std::string_view, 3> kPrefixes = {kFetchScratchPrefix, kCloneScratchPrefix, kBundleScratchPrefix};

}  // namespace

std::size_t remove_leftover_package_scratch() {
    const std::size_t removed = foundation::files::remove_orphaned_temp_folders(kPrefixes);
    if (removed > 0) {
        // The path serves the notice alone, so a failed lookup does not matter.
        std::error_code ignored;
        std::cerr << "notice: removed " << removed << " scratch folder(s) left in "
                  << foundation::files::system_temp_folder(ignored).string()
                  << " by runs that ended without cleaning up\n";
    }
    return removed;
}

fs::path create_package_scratch(std::string_view prefix, std::error_code& error) {
    static foundation::platform::Once swept;
    swept.call([] {
        remove_leftover_package_scratch();
        foundation::process::remove_left_folders_on_interrupt();
    });
    return foundation::files::create_owned_temp_folder_removed_at_end(prefix, error);
}

}  // namespace plumewise::core::storage
