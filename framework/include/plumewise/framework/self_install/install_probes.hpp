#pragma once

// Read-only questions about an install, answered from a context and the file system as it is
// at the call.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/stale_files.hpp"

namespace plumewise::framework::self_install {

/// `base` with `parts` appended in the platform's own style, so that a Windows context keeps
/// Windows paths on any build.
std::filesystem::path joined_for_platform(const std::filesystem::path& base,
                                          std::initializer_list<std::string_view> parts, foundation::platform::Platform platform);

/// <local data folder>/<app>/install-receipt.json; none without a local data folder.
std::optional<std::filesystem::path> receipt_path(const SelfInstallContext& context);

/// Where a user install goes: $XDG_BIN_HOME when absolute (never on Windows), else
/// <home>/.local/bin; none without either.
std::optional<std::filesystem::path> default_bin_dir(const SelfInstallContext& context);

/// "<app>.exe" on Windows, the app name elsewhere.
std::string exe_file_name(std::string_view app_name, foundation::platform::Platform platform);

/// The folders of PATH in order, empty pieces dropped, duplicates kept.
std::vector<std::filesystem::path> path_entries(const SelfInstallContext& context);

/// Whether both paths name the same file: their canonical forms (each as given when it has
/// none) compared by components, on Windows by case-folded text.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b, foundation::platform::Platform platform);

bool is_on_path(const SelfInstallContext& context, const std::filesystem::path& folder);

/// The target triple of this build ("x86_64-unknown-linux-gnu").
std::string_view target_triple();

/// The package manager whose folders hold the executable, judged by its canonical path and
/// then by the path as given.
std::optional<InstallMethod> detect_install_method(const std::filesystem::path& exe);

/// The package manager's upgrade command for the app; none for other methods.
std::optional<std::string> upgrade_hint(InstallMethod method, std::string_view app_name);

/// "<upgrade>  (remove: <removal>)" for a package manager; none for other methods.
std::optional<std::string> package_manager_hint(InstallMethod method, std::string_view app_name);

}  // namespace plumewise::framework::self_install
