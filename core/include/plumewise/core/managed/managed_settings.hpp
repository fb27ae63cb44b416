#pragma once

// Whether this user is managed and by whom: the managed source, the keys pinned to sign its
// state, the credential command, whether a valid state is required and which agents to deploy to.
// A machine-wide `managed.toml` and the user's own are combined and checked in a fixed order.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/core/managed/managed_state_error.hpp"
#include "plumewise/foundation/http/web_url.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::core::managed {

/// Where the signed state comes from: an https URL or an absolute path, kept as written after
/// trimming.
struct ManagedSource {
    std::variant<foundation::http::WebUrl, std::filesystem::path> where;

    const foundation::http::WebUrl* url() const { return std::get_if<foundation::http::WebUrl>(&where); }
    const std::filesystem::path* path() const { return std::get_if<std::filesystem::path>(&where); }
};

/// A key that may sign the state: its trimmed id and its 32 raw bytes.
struct PinnedKey {
    std::string id;
    std::string public_key;
};

struct ManagedSettings {
    std::optional<ManagedSource> source;  ///< none: this user isn't managed
    std::vector<PinnedKey> keys;          ///< in file order
    std::optional<std::vector<std::string>> credential_command;
    bool required = false;
    bool required_by_system = false;
    bool source_from_system = false;
    std::optional<std::vector<std::string>> targets;  ///< agent keys, passed on unchecked
    std::vector<std::filesystem::path> files;         ///< the files read, system file first

    /// Reads, combines and checks the settings files of `environment`; the first failed check is
    /// the Settings error. Nothing is cached.
    static ManagedResult<ManagedSettings> load(const foundation::platform::EnvironmentSnapshot& environment);
};

/// One `[[keys]]` entry as written.
struct KeyEntry {
    std::string id;
    std::string public_key;
};

/// One `managed.toml` as written: each key that the file has.
struct SettingsFile {
    std::optional<std::string> source;
    std::optional<std::vector<KeyEntry>> keys;
    std::optional<std::vector<std::string>> credential_command;
    std::optional<bool> required;
    std::optional<std::vector<std::string>> targets;
};

/// The two files combined key by key, before any check.
struct CombinedSettings {
    SettingsFile values;
    bool required_by_system = false;
    bool source_from_system = false;
};

/// Each key from the system file when that file has it (an empty list included), else from the
/// user file.
CombinedSettings combine_settings_files(const std::optional<SettingsFile>& system, const std::optional<SettingsFile>& user);

/// "<ProgramData>/Plumewise/managed.toml"; none when ProgramData is unset.
std::optional<std::filesystem::path> system_managed_toml_path(const foundation::platform::EnvironmentSnapshot& environment);
/// product_config_dir + "managed.toml"; none without a configuration folder.
std::optional<std::filesystem::path> user_managed_toml_path(const foundation::platform::EnvironmentSnapshot& environment);

/// The keys checked entry by entry in file order: ids trimmed, non-empty and unique; keys
/// decoded from base64 and 32 bytes long. Throws the Settings error of the first bad entry.
std::vector<PinnedKey> validate_pinned_keys(const std::vector<KeyEntry>& entries);

}  // namespace plumewise::core::managed
