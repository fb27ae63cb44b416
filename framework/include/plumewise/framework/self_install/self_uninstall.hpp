#pragma once

// `self uninstall`: removes what the install receipt records (and, with purge, this program's
// configuration and data folders). Every removal tolerates a file already gone and the receipt
// goes near the end, so a run after a failure continues where the last one stopped.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/self_install/file_ops.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install {

/// Deletes the running executable once this process has ended.
class SelfDeletion {
public:
    virtual ~SelfDeletion() = default;
    virtual std::error_code delete_when_process_ends(const std::filesystem::path& executable) = 0;
};

/// This system's self-deletion: a file that is running can be unlinked at once here, and is gone
/// when the process ends.
SelfDeletion& system_self_deletion();

struct UninstallReport {
    std::vector<std::string> removed;
    std::vector<std::filesystem::path> purged;
    std::vector<std::string> kept;
    bool deleted_on_exit = false;  ///< Windows: the running binary goes once this process ends
};

/// The outside world of an uninstall, for the tests to replace.
struct UninstallSeams {
    FileOps* files = &system_file_ops();
    Registry* registry = nullptr;  ///< the Windows registry; none on other systems
    EnvironmentBroadcast* broadcast = nullptr;
    SelfDeletion* self_deletion = &system_self_deletion();
};

/// The folders a purge deletes: the configuration, local data and data folders joined with the
/// application's name, without repeats. Throws SelfInstallError PurgeRefused (SI005) for the first
/// that is not safe to delete.
std::vector<std::filesystem::path> check_purge_dir(const SelfInstallContext& context);

/// Deletes a file; false when there was none. Throws SelfInstallError Io "cannot remove <path>".
bool remove_file_if_exists(const std::filesystem::path& path, FileOps& files = system_file_ops());

/// Takes everything the receipt records away. `announce` gets each line that must show before
/// the receipt is read ("purging <dir>"). Throws SelfInstallError; what was removed stays removed.
UninstallReport self_uninstall(const SelfInstallContext& context, bool purge,
                               const std::function<void(const std::string&)>& announce,
                               const UninstallSeams& seams = {});

/// The closing lines: removed, purged, kept, then "<app> uninstalled".
std::vector<std::string> uninstall_report_lines(const SelfInstallContext& context, const UninstallReport& report);

/// The body of `self uninstall`.
std::shared_ptr<command::CommandHandler> self_uninstall_handler(SelfCommandSettings command);

}  // namespace plumewise::framework::self_install
