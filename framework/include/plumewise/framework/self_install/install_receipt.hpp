#pragma once

// install-receipt.json: what `self install` placed where, so that updates, rollbacks and the
// uninstall can find and undo it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install {

/// How a binary was installed; the four package managers are upgraded and removed through
/// themselves, never through the `self` commands.
enum class InstallMethod { SelfInstall, Script, Unmanaged, Homebrew, Scoop, Winget, Cargo, Unknown };

/// "self-install", "script", "unmanaged", "homebrew", "scoop", "winget", "cargo", "unknown".
std::string_view install_method_name(InstallMethod method);
bool is_package_manager(InstallMethod method);

/// Where updates come from, as the receipt records it.
struct ReceiptSource {
    std::variant<GithubReleaseSource, HttpReleaseSource> origin;
    std::string tag_prefix;
    std::string asset_template;

    bool operator==(const ReceiptSource&) const = default;
};

/// One PATH edit made at install time.
struct EnvFileEdit {
    std::filesystem::path file;
    bool operator==(const EnvFileEdit&) const = default;
};
struct RcLineEdit {
    std::filesystem::path file;
    std::string line;
    bool operator==(const RcLineEdit&) const = default;
};
struct FishConfEdit {
    std::filesystem::path file;
    bool operator==(const FishConfEdit&) const = default;
};
struct WindowsUserPathEdit {
    std::string key;
    std::string entry;
    bool operator==(const WindowsUserPathEdit&) const = default;
};
using PathModification = std::variant<EnvFileEdit, RcLineEdit, FishConfEdit, WindowsUserPathEdit>;

struct InstallReceipt {
    std::uint32_t schema_version = 1;
    std::string app;
    std::string version;
    std::string target;
    std::string channel;
    std::filesystem::path bin_dir;
    std::filesystem::path binary_path;
    InstallMethod method = InstallMethod::SelfInstall;
    std::vector<PathModification> modified_path;
    std::vector<std::filesystem::path> completions;
    ReceiptSource source;
    std::string installed_at;
    std::optional<std::string> previous_version;
    /// The SHA-256 of the binary an update or rollback kept at "<binary>.prev": a rollback installs
    /// only that file. Receipts written before it was recorded have none.
    std::optional<std::string> previous_sha256;
    bool system = false;
    std::optional<std::string> apps_and_features;  ///< registry path below HKEY_CURRENT_USER

    bool operator==(const InstallReceipt&) const = default;
};

/// The receipt as pretty JSON without a final line feed, keys in their fixed order, the optional
/// ones left out when absent (and `system` when false). Throws std::runtime_error "path contains
/// invalid UTF-8 characters" for a path that is not UTF-8.
std::string render_install_receipt(const InstallReceipt& receipt);

/// The receipt at `path`; none when no file is there. Throws SelfInstallError ReceiptRead or
/// ReceiptInvalid.
std::optional<InstallReceipt> read_install_receipt(const std::filesystem::path& path);

/// Replaces the receipt at `path` whole, creating its folder. Throws SelfInstallError
/// ReceiptWrite; the old receipt then stays as it was.
void write_install_receipt(const InstallReceipt& receipt, const std::filesystem::path& path);

/// Sets `DisplayVersion` of the Apps & Features entry `key` to `version`.
std::error_code set_display_version(Registry& registry, std::string_view key, std::string_view version);

/// After an update or rollback rewrote `receipt`: brings its Apps & Features entry, when it has
/// one, to the receipt's version. A failure is the note "Apps & Features entry not updated:
/// <error>", never a failure of the command.
std::optional<std::string> refresh_display_version(Registry& registry, const InstallReceipt& receipt);

}  // namespace plumewise::framework::self_install
