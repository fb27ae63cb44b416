#pragma once

// Putting the bin dir on PATH after an install: whether it may be done, the edit itself (the
// user Path value on Windows, shell start-up files elsewhere) and the line that does it in the
// shell already open.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install {

struct PathOutcome {
    enum class Kind {
        Modified,       ///< `records` made by this run; none when the bin dir was set up already
        AlreadyOnPath,  ///< on the PATH of this process: nothing done
        NotModified,    ///< the PATH may not be edited, for `reason`
    };
    Kind kind = Kind::NotModified;
    std::vector<PathModification> records;
    std::string reason;
};

struct PathDecision {
    PathOutcome outcome;
    std::optional<std::string> shell_hint;
};

struct PathOptions {
    bool system = false;
    bool unmanaged = false;
    bool no_modify_path = false;
};

/// Where a Windows edit goes.
struct WindowsPathSeams {
    Registry& registry;
    EnvironmentBroadcast& broadcast;
};

/// Decides, edits where allowed and gives the shell hint. Throws SelfInstallError Io (SI006)
/// "cannot add to the user Path <bin dir>: <error>", or for a start-up file it cannot write.
PathDecision decide_and_edit_path(const SelfInstallContext& context, const std::filesystem::path& bin_dir,
                                  PathOptions options, const std::optional<WindowsPathSeams>& windows);

/// The line that puts `bin_dir` on PATH in the current shell (PowerShell on Windows).
std::string shell_path_line(const SelfInstallContext& context, const std::filesystem::path& bin_dir);

/// The printed lines of a decision: the PATH lines, then the hint's.
std::vector<std::string> path_report_lines(const PathDecision& decision, const std::filesystem::path& bin_dir);

/// `text` as a POSIX shell word that expands to nothing: in double quotes when that is safe, in
/// single quotes (each "'" written "'\''") when it holds ", $, `, \ or a line feed.
std::string shell_quoted(std::string_view text);
/// The same for PowerShell: double quotes when safe, else single quotes with "'" written "''".
std::string powershell_quoted(std::string_view text);

/// The edit on POSIX systems: the env file `<bin dir>/env`, the line sourcing it in ~/.profile
/// (and ~/.bashrc, ~/.zshenv when they exist), and fish's conf.d file when fish is set up. Only
/// what is missing is written. Throws SelfInstallError Io.
std::vector<PathModification> posix_path_edit(const SelfInstallContext& context, const std::filesystem::path& bin_dir);

/// Looks a variable up for `normalize_path_entry`; none when it is unset.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment at the call, as `normalize_path_entry` reads it.
std::optional<std::string> process_variable(std::string_view name);

/// The entries of the user `Path` value of `key`, empty pieces dropped; none but an empty list
/// when the value is missing. Throws std::system_error.
std::vector<std::string> read_user_path(Registry& registry, std::string_view key);
/// The form two entries are compared in: trimmed, %VAR% expanded, "\" separators, no trailing
/// ones, lower case.
std::string normalize_path_entry(std::string_view entry, const VariableLookup& lookup = process_variable);
/// `entries` without those that name `folder`.
std::vector<std::string> filter_user_path_entries(const std::vector<std::string>& entries, std::string_view folder,
                                                  const VariableLookup& lookup = process_variable);
/// Writes `entries` as the REG_EXPAND_SZ `Path` value of `key`, then broadcasts the change.
std::error_code write_user_path(Registry& registry, EnvironmentBroadcast& broadcast, std::string_view key,
                                const std::vector<std::string>& entries);

}  // namespace plumewise::framework::self_install
