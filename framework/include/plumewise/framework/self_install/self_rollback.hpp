#pragma once

// `self rollback`: the installed binary and the "<binary>.prev" that the last update kept swap
// places, so that running it again returns to where it started.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/file_ops.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install {

struct RollbackOutcome {
    std::string from;  ///< the receipt's version before the rollback
    std::string to;    ///< the version the kept binary printed
    std::filesystem::path binary_path;
    std::vector<std::string> notes;
};

/// The version the binary at the path prints for `--version` as the application (by its name)
/// prints it; throws std::runtime_error, saying why, when it does not.
using BinaryCheck = std::function<std::string(const std::filesystem::path&, const std::string&)>;

/// Runs the binary's `--version` with the time limit an update's probe has (probe_own_version).
std::string probe_kept_binary(const std::filesystem::path& binary, const std::string& app_name);

/// The outside world of a rollback, for the tests to replace.
struct RollbackSeams {
    FileOps* files = &system_file_ops();
    Registry* registry = nullptr;  ///< the Windows registry; none on other systems
    BinaryCheck check_kept = probe_kept_binary;
};

/// "." + the binary's file name + ".tmp-rollback-<pid>" in `bin_dir`: where the running binary
/// is copied before the swap, a name the stale-file search knows.
std::filesystem::path rollback_staging_path(const SelfInstallContext& context, const std::filesystem::path& bin_dir);

/// Swaps the binary with "<binary>.prev" under the update lock and rewrites the receipt. A kept
/// binary whose SHA-256 differs from the one the receipt records is refused. Throws
/// SelfInstallError; the lock is released on every way out.
RollbackOutcome self_rollback(const SelfInstallContext& context, const RollbackSeams& seams = {});

std::vector<std::string> rollback_outcome_lines(const SelfInstallContext& context, const RollbackOutcome& outcome);

/// `outcome` as one line of compact JSON; `notes` always present.
std::string rollback_outcome_json(const RollbackOutcome& outcome);

/// The body of `self rollback`.
std::shared_ptr<command::CommandHandler> self_rollback_handler(SelfCommandSettings command);

}  // namespace plumewise::framework::self_install
