#pragma once

// `self update`: another release in place of the installed binary, the replaced one kept as
// "<binary>.prev". Every check runs before the swap, so a failure leaves the install as it was.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/file_ops.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install {

struct UpdateOptions {
    std::optional<std::string> target;  ///< "stable", "latest" or a version
    std::optional<std::filesystem::path> from;
    bool check = false;
    bool force = false;
};

struct UpdateOutcome {
    enum class Action { UpToDate, Available, Updated };
    Action action = Action::UpToDate;
    std::string current;
    std::string target;
    std::optional<std::string> channel;  ///< "stable" or "latest"; none for an exact version
    std::filesystem::path binary_path;
    std::optional<std::filesystem::path> previous;  ///< the kept binary, after an update
    std::vector<std::string> notes;
};

/// The outside world of an update, for the tests to replace.
struct UpdateSeams {
    FileOps* files = &system_file_ops();
    Registry* registry = nullptr;  ///< the Windows registry; none on other systems
    std::chrono::milliseconds probe_limit{30'000};
};

/// Performs the update. Throws SelfInstallError; the lock and the staging folder are gone on
/// every way out.
UpdateOutcome self_update(const SelfInstallContext& context, const SelfInstallSettings& settings,
                          const UpdateOptions& options, const UpdateSeams& seams = {});

/// The text lines of `outcome`.
std::vector<std::string> update_outcome_lines(const SelfInstallContext& context, const UpdateOutcome& outcome);

/// `outcome` as one line of compact JSON, keys in their fixed order, null for absent values.
std::string update_outcome_json(const UpdateOutcome& outcome);

/// The body of `self update`.
std::shared_ptr<command::CommandHandler> self_update_handler(SelfCommandSettings command, SelfInstallSettings settings);

}  // namespace plumewise::framework::self_install
