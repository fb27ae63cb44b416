/*
 * Builds a context whose folders all lie under a test's own root, keeping paths taken from them
 * out of the real home; the folders are only named here, not created.
 */
#pragma once

#include <filesystem>

#include "plumewise/framework/self_install/install_context.hpp"

namespace plumewise::framework::self_install::test {

/// The context of "plumewise" on `platform`, its home and folders inside `root`.
inline SelfInstallContext scratch_context(const std::filesystem::path& root, foundation::platform::Platform platform = foundation::platform::Platform::Linux) {
    SelfInstallContext context;
    context.app_name = "plumewise";
    context.self_command = "plumewise cli self";
    context.environment.platform = platform;
    context.home_dir = root / "home";
    context.local_data_dir = root / "data";
    context.config_dir = root / "config";
    // Copies the value set above, so it must come after that assignment.
    context.data_dir = context.local_data_dir;
    return context;
}

}  // namespace plumewise::framework::self_install::test
