/*
 * Loads the managed settings from TOML into a checked ManagedSettings. Control starts in load,
 * which stops if a system file may exist, reads the user file if there is one, combines the layers
 * key by key and validates the outcome. Bad input is reported by throwing a ManagedStateError of
 * the Settings kind, which load turns into its returned error. Validation runs after combining, so
 * rules that span keys, such as a source needing pinned keys, judge the final values and not one
 * file's.
 */
#include "plumewise/core/managed/managed_settings.hpp"

#include <set>
#include <system_error>

#include "plumewise/foundation/platform/product_dirs.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/foundation/crypto/ed25519.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/base64.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
using foundation::text::debug_quoted;
using foundation::text::trim_unicode_white_space;

namespace {

[[noreturn]] void fail(std::string message) { throw ManagedStateError::settings(std::move(message)); }

KeyEntry read_key_entry(const toml::Node& node) {
    KeyEntry entry;
    toml::RecordReader record(node, "struct KeyEntry", toml::UnknownKeys::Refuse);
    record.required("id", entry.id);
    record.required("public_key", entry.public_key);
    record.read();
    return entry;
}

SettingsFile parse_settings_file(const fs::path& path, const std::string& text) {
    try {
        const ::toml::table document = toml::parse_toml(text);
        SettingsFile file;
        // Refusing unknown keys turns a misspelled setting into an error instead of a value that
        // silently goes missing.
        toml::RecordReader record(toml::Node(document), "struct ManagedToml", toml::UnknownKeys::Refuse);
        record.optional("source", file.source);
        record.optional("keys", file.keys, toml::list_of(read_key_entry));
        record.optional("credential_command", file.credential_command);
        record.optional("required", file.required);
        record.optional("targets", file.targets);
        record.read();
        return file;
    } catch (const ServiceError& error) {
        // Only TOML read errors get the file's path and become settings errors. Another kind is
        // rethrown unchanged, and load, which catches ManagedStateError, doesn't convert it.
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        fail(path.string() + ": " + error.what());
    }
}

// A present system file can't be shown to be writable by administrators only, so it refuses the
// settings; so does one whose presence can't be told.
void refuse_system_file(const std::optional<fs::path>& path) {
    if (!path) return;
    std::error_code error;
    // symlink_status doesn't follow a link, so even a dangling link counts as present. The error
    // code is left unread because a lookup that fails for another reason gives a type other than
    // not_found and so reaches the refusal.
    const fs::file_status status = fs::symlink_status(*path, error);
    if (status.type() == fs::file_type::not_found) return;
    fail("refusing the managed settings file " + path->string() +
         ": checking that only administrators can change it isn't supported on this platform yet");
}

std::optional<std::string> read_user_file(const fs::path& path) {
    try {
        // A missing file gives nullopt, which load takes as no user settings. A failed read must
        // not look the same, so it becomes a settings error.
        return foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& error) {
        fail("can't read " + path.string() + ": " + error.code().message());
    }
}

std::optional<ManagedSource> validate_source(const std::optional<std::string>& written) {
    if (!written) return std::nullopt;
    const std::string trimmed(trim_unicode_white_space(*written));
    // A value with :// is judged as a URL alone and doesn't fall back to a path, so an http URL is
    // refused. Without it, an absolute path is needed: a blank or relative value fails, unlike an
    // absent one, which means no source.
    if (trimmed.find("://") != std::string::npos) {
        std::optional<foundation::http::WebUrl> url = foundation::http::parse_web_url(trimmed);
        if (url && url->scheme == "https") return ManagedSource{std::move(*url)};
    } else if (!trimmed.empty() && fs::path(trimmed).is_absolute()) {
        return ManagedSource{fs::path(trimmed)};
    }
    fail("source " + debug_quoted(trimmed) + " must be an https:// URL or an absolute path");
}

void validate_credential_command(const std::optional<std::vector<std::string>>& command) {
    // An absent command is fine, but a written one must start with a non-blank word: [] and ["  ",
    // "arg"] both fail. Later arguments aren't checked.
    if (!command || (!command->empty() && !trim_unicode_white_space(command->front()).empty())) return;
    fail("credential_command names no program; set credential_command = [\"program\", \"arg\", ...]");
}

ManagedSettings validated(const CombinedSettings& combined) {
    const SettingsFile& values = combined.values;
    ManagedSettings settings;
    settings.source = validate_source(values.source);
    settings.keys = validate_pinned_keys(values.keys.value_or(std::vector<KeyEntry>{}));
    validate_credential_command(values.credential_command);
    settings.credential_command = values.credential_command;
    settings.required = values.required.value_or(false);
    // These two rules aren't symmetric with the keys: pinned keys without a source are accepted,
    // while a source without keys or a requirement without a source is refused.
    if (!settings.source && settings.required) fail("required = true needs a source");
    if (settings.source && settings.keys.empty()) {
        fail("a source is configured but no keys are pinned; add a [[keys]] entry");
    }
    settings.required_by_system = combined.required_by_system;
    settings.source_from_system = combined.source_from_system;
    settings.targets = values.targets;
    return settings;
}

// What counts is whether the system file wrote the key, not what it says: required = false there
// beats true in the user file, and an empty system list replaces the user's list. Lists aren't
// merged.
template <class T>
std::optional<T> system_first(const std::optional<SettingsFile>& system, const std::optional<SettingsFile>& user,
                              std::optional<T> SettingsFile::*key) {
    if (system && (*system).*key) return (*system).*key;
    return user ? (*user).*key : std::nullopt;
}

}  // namespace

CombinedSettings combine_settings_files(const std::optional<SettingsFile>& system, const std::optional<SettingsFile>& user) {
    CombinedSettings combined;
    combined.values.source = system_first(system, user, &SettingsFile::source);
    combined.values.keys = system_first(system, user, &SettingsFile::keys);
    combined.values.credential_command = system_first(system, user, &SettingsFile::credential_command);
    combined.values.required = system_first(system, user, &SettingsFile::required);
    combined.values.targets = system_first(system, user, &SettingsFile::targets);
    // Comparing the optional with true makes an absent key and a written false both count as not
    // required.
    combined.required_by_system = system && system->required == true;
    combined.source_from_system = system && system->source.has_value();
    return combined;
}

std::optional<fs::path> system_managed_toml_path(const foundation::platform::EnvironmentSnapshot& environment) {
    const std::optional<std::string> program_data = environment.get("ProgramData");
    if (!program_data) return std::nullopt;
    return fs::path(*program_data) / "Plumewise" / "managed.toml";
}

std::optional<fs::path> user_managed_toml_path(const foundation::platform::EnvironmentSnapshot& environment) {
    const std::optional<fs::path> config = foundation::platform::product_config_dir(environment);
    if (!config) return std::nullopt;
    return *config / "managed.toml";
}

std::vector<PinnedKey> validate_pinned_keys(const std::vector<KeyEntry>& entries) {
    std::vector<PinnedKey> keys;
    std::set<std::string> seen;
    for (const KeyEntry& entry : entries) {
        std::string id(trim_unicode_white_space(entry.id));
        if (id.empty()) fail("a pinned key has an empty id");
        // Ids are compared after trimming, so "a" and " a " count as one id pinned twice. The set
        // holds its own copy, which leaves id free to be moved into the result.
        if (!seen.insert(id).second) fail("the key id " + debug_quoted(id) + " is pinned twice");
        const std::string name = "the public key of " + debug_quoted(id);
        std::optional<std::string> public_key =
            foundation::text::decode_base64(trim_unicode_white_space(entry.public_key));
        if (!public_key) fail(name + " is not valid base64");
        // Decoding alone doesn't prove a key: the base64 of 16 bytes decodes well but fails here.
        if (public_key->size() != foundation::crypto::kEd25519PublicKeyBytes) fail(name + " isn't a 32-byte Ed25519 key");
        keys.push_back({std::move(id), std::move(*public_key)});
    }
    return keys;
}

ManagedResult<ManagedSettings> ManagedSettings::load(const foundation::platform::EnvironmentSnapshot& environment) {
    try {
        // No system file is ever read: its presence alone refuses the settings.
        refuse_system_file(system_managed_toml_path(environment));
        std::optional<SettingsFile> user;
        std::vector<fs::path> files;
        if (const std::optional<fs::path> path = user_managed_toml_path(environment)) {
            if (const std::optional<std::string> text = read_user_file(*path)) {
                user = parse_settings_file(*path, *text);
                files.push_back(*path);
            }
        }
        // With nullopt as the system layer, required_by_system and source_from_system come out
        // false. With no user file either, the result has no source, no keys and required false,
        // which validated accepts.
        ManagedSettings settings = validated(combine_settings_files(std::nullopt, user));
        settings.files = std::move(files);
        return settings;
    } catch (const ManagedStateError& error) {
        return error;
    }
}

}  // namespace plumewise::core::managed
