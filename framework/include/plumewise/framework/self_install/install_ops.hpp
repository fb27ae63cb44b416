#pragma once

// `self install`: placing the binary, the PATH, completions, the Apps & Features entry and the
// receipt that records all of it, and the lines that report it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/file_ops.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/path_changes.hpp"
#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::self_install {

struct InstallOptions {
    std::optional<std::filesystem::path> bin_dir;
    std::optional<std::filesystem::path> from;
    bool no_modify_path = false;
    bool unmanaged = false;
    bool force = false;
    bool from_bootstrap = false;
    bool system = false;
};

struct InstallReport {
    std::string version;
    std::filesystem::path binary_path;
    std::filesystem::path bin_dir;
    PathDecision path;
    std::vector<std::filesystem::path> completions;
    std::vector<std::string> notes;
    std::optional<std::filesystem::path> copy_no_longer_needed;
    std::optional<std::filesystem::path> receipt_file;
    bool replaced_existing = false;
    bool already_in_place = false;
};

/// A completion run that hangs must not hang the install.
inline constexpr std::chrono::milliseconds kCompletionTimeLimit{30'000};

/// The outside world of an install, for the tests to replace.
struct InstallSeams {
    FileOps* files = &system_file_ops();
    Registry* registry = nullptr;  ///< the Windows registry; none on other systems
    EnvironmentBroadcast* broadcast = nullptr;
    std::chrono::milliseconds probe_limit{30'000};
    std::chrono::milliseconds completion_limit = kCompletionTimeLimit;
};

/// Performs the install. Throws SelfInstallError.
InstallReport install_ops(const SelfInstallContext& context, const SelfInstallSettings& settings,
                          const InstallOptions& options, const InstallSeams& seams = {});

/// The lines `self install` prints for `report`.
std::vector<std::string> install_report_lines(const SelfInstallContext& context, const InstallReport& report);

}  // namespace plumewise::framework::self_install
