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
    std::string to;    ///< its previous version, or "unknown"
    std::filesystem::path binary_path;
    std::vector<std::string> notes;
};

/// Throws std::runtime_error, saying why, when the binary at the path does not answer `--version`.
using BinaryCheck = std::function<void(const std::filesystem::path&)>;

/// Runs the binary's `--version` with the time limit an update's probe has.
void probe_kept_binary(const std::filesystem::path& binary);

/// The outside world of a rollback, for the tests to replace.
struct RollbackSeams {
    FileOps* files = &system_file_ops();
    Registry* registry = nullptr;  ///< the Windows registry; none on other systems
    BinaryCheck check_kept = probe_kept_binary;
};

/// "." + the binary's file name + ".tmp-rollback-<pid>" in `bin_dir`: where the running binary
/// is copied before the swap, a name the stale-file search knows.
std::filesystem::path rollback_staging_path(const SelfInstallContext& context, const std::filesystem::path& bin_dir);

/// Swaps the binary with "<binary>.prev" under the update lock and rewrites the receipt. Throws
/// SelfInstallError; the lock is released on every way out.
RollbackOutcome self_rollback(const SelfInstallContext& context, const RollbackSeams& seams = {});

std::vector<std::string> rollback_outcome_lines(const SelfInstallContext& context, const RollbackOutcome& outcome);

/// `outcome` as one line of compact JSON; `notes` always present.
std::string rollback_outcome_json(const RollbackOutcome& outcome);

/// The body of `self rollback`.
std::shared_ptr<command::CommandHandler> self_rollback_handler(SelfCommandSettings command);

}  // namespace plumewise::framework::self_install
