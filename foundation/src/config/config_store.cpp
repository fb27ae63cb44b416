/*
 * Keeps configuration text in a file and reports failures as ConfigError. Loading and saving go
 * through the file helpers, whose filesystem exceptions become the same I/O error kind as the
 * checks made here. The text itself is not parsed; the factories for parse, migration and schema
 * failures only build the error. choose_config_backend decides between a backend the caller
 * supplies, an explicit path and the platform's default path.
 */
#include "plumewise/foundation/config/config_store.hpp"

#include <fmt/format.h>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::config {

namespace fs = std::filesystem;

namespace {

// Path bytes need not be UTF-8, so ill-formed ones are replaced; the result is for display and may
// no longer name the file.
std::string shown(const fs::path& path) { return text::to_utf8_lossy(path.native()); }

}  // namespace

ConfigError::ConfigError(Kind kind, const std::string& message, fs::path path, std::error_code io_error)
    : std::runtime_error(message), kind_(kind), path_(std::move(path)), io_error_(io_error) {}

// Returns the error for the caller to throw. Like the other factories except io_at, it passes no
// path or error code.
ConfigError ConfigError::read_failed(std::string_view backend, std::string_view cause) {
    return {Kind::ReadFailed, fmt::format("CE001: failed to read configuration from backend '{}': {}", backend, cause)};
}

ConfigError ConfigError::write_failed(std::string_view backend, std::string_view cause) {
    return {Kind::WriteFailed, fmt::format("CE002: failed to write configuration to backend '{}': {}", backend, cause)};
}

ConfigError ConfigError::read_only_backend(std::string_view backend) {
    return {Kind::ReadOnlyBackend, fmt::format("CE003: backend '{}' is read-only; save() was refused", backend)};
}

ConfigError ConfigError::parse_failed(std::string_view backend, std::string_view cause) {
    return {Kind::ParseFailed, fmt::format("CE004: failed to parse configuration from backend '{}': {}", backend, cause)};
}

ConfigError ConfigError::serialize_failed(std::string_view backend, std::string_view cause) {
    return {Kind::SerializeFailed,
            fmt::format("CE005: failed to serialize configuration for backend '{}': {}", backend, cause)};
}

ConfigError ConfigError::migration_failed(std::uint32_t from, std::string_view cause) {
    return {Kind::MigrationFailed, fmt::format("CE006: migration from schema version {} failed: {}", from, cause)};
}

ConfigError ConfigError::missing_migration(std::uint32_t from, std::uint32_t target) {
    return {Kind::MissingMigration,
            fmt::format("CE007: no migration registered to advance schema version {} toward {}", from, target)};
}

ConfigError ConfigError::schema_too_new(std::uint32_t found, std::uint32_t current) {
    return {Kind::SchemaTooNew,
            fmt::format("CE008: configuration schema version {} is newer than this binary supports (current {}); "
                        "refusing to downgrade",
                        found, current)};
}

// An empty `message` falls back to the error code's own text. The message shows the path with
// replacements, while the exception keeps the exact path and code for callers that inspect them.
ConfigError ConfigError::io_at(const fs::path& path, std::error_code error, std::string_view message) {
    const std::string text = message.empty() ? error.message() : std::string(message);
    return {Kind::IoAt, fmt::format("CE009: I/O error at '{}': {}", shown(path), text), path, error};
}

namespace {

ConfigError io_at(const fs::filesystem_error& error) { return ConfigError::io_at(error.path1(), error.code()); }

}  // namespace

FileConfigBackend::FileConfigBackend(fs::path path, files::TempNamePolicy temp_names)
    : path_(std::move(path)), temp_names_(std::move(temp_names)) {}

std::string FileConfigBackend::load() {
    std::optional<std::string> text;
    try {
        text = files::read_file_if_exists(path_);
    } catch (const fs::filesystem_error& error) {
        throw io_at(error);
    }
    // A missing file loads as empty text, so callers cannot tell it from an empty file.
    if (!text) return {};
    if (!text::is_valid_utf8(*text)) {
        throw ConfigError::io_at(path_, std::make_error_code(std::errc::illegal_byte_sequence),
                                 "stream did not contain valid UTF-8");
    }
    // Moved explicitly, since returning `*text` would copy the string out of the optional.
    return std::move(*text);
}

void FileConfigBackend::save(std::string_view text) {
    const fs::path folder = path_.parent_path();
    // A bare name such as `config` has an empty parent path and is refused before anything is
    // written; `./config` is accepted.
    if (folder.empty()) {
        throw ConfigError::io_at(path_, std::make_error_code(std::errc::invalid_argument),
                                 "config path has no parent");
    }
    // The folder must exist before the write. The error-code overload lets a failure be reported
    // with the folder's path, and a folder that already exists is no error.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw ConfigError::io_at(folder, error);
    try {
        files::write_file_atomically(path_, text, temp_names_);
    } catch (const fs::filesystem_error& failure) {
        throw io_at(failure);
    }
}

std::string FileConfigBackend::describe() const { return "file:" + shown(path_); }

// With the app name `demo` and the config folder `/cfg` this gives `/cfg/demo/config`; nothing is
// created here.
fs::path default_config_path(std::string_view app_name, const platform::PlatformDirs& dirs) {
    const std::optional<fs::path> folder = dirs.config_dir();
    if (!folder) {
        throw ConfigError::io_at(fs::path(app_name), std::make_error_code(std::errc::no_such_file_or_directory),
                                 "no platform config directory available");
    }
    return *folder / app_name / "config";
}

std::shared_ptr<ConfigBackend> choose_config_backend(std::shared_ptr<ConfigBackend> own,
                                                     const std::optional<fs::path>& path, std::string_view app_name,
                                                     const platform::PlatformDirs& dirs) {
    // The caller's backend wins even when a path is given as well. `dirs` is consulted only when
    // both are absent, so an explicit path works where no platform folder exists.
    if (own) return own;
    return std::make_shared<FileConfigBackend>(path ? *path : default_config_path(app_name, dirs));
}

}  // namespace plumewise::foundation::config
