#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::foundation::config {

/// A failure of the configuration store or of an application's configuration loader. The text
/// is the user-facing message and begins with its code (CE001 to CE009).
class ConfigError : public std::runtime_error {
public:
    enum class Kind {
        ReadFailed,
        WriteFailed,
        ReadOnlyBackend,
        ParseFailed,
        SerializeFailed,
        MigrationFailed,
        MissingMigration,
        SchemaTooNew,
        IoAt,
    };

    // A `cause` is any error, shown through its own message.
    static ConfigError read_failed(std::string_view backend, std::string_view cause);
    static ConfigError write_failed(std::string_view backend, std::string_view cause);
    static ConfigError read_only_backend(std::string_view backend);
    static ConfigError parse_failed(std::string_view backend, std::string_view cause);
    static ConfigError serialize_failed(std::string_view backend, std::string_view cause);
    static ConfigError migration_failed(std::uint32_t from, std::string_view cause);
    static ConfigError missing_migration(std::uint32_t from, std::uint32_t target);
    static ConfigError schema_too_new(std::uint32_t found, std::uint32_t current);
    /// An I/O error at `path`, shown by `message`, or by the error's own message when empty.
    static ConfigError io_at(const std::filesystem::path& path, std::error_code error, std::string_view message = {});

    Kind kind() const noexcept { return kind_; }
    /// For IoAt: where the error happened and what it was; empty otherwise.
    const std::filesystem::path& path() const noexcept { return path_; }
    std::error_code io_error() const noexcept { return io_error_; }

private:
    ConfigError(Kind kind, const std::string& message, std::filesystem::path path = {}, std::error_code io_error = {});

    Kind kind_;
    std::filesystem::path path_;
    std::error_code io_error_;
};

/// Where an application's configuration document is kept. A backend stores the document as
/// text and knows nothing of its format; failures throw ConfigError.
class ConfigBackend {
public:
    virtual ~ConfigBackend() = default;

    /// The stored document; the empty text when none was stored yet.
    virtual std::string load() = 0;
    /// Replaces the stored document whole: after a failure the former document is still there.
    virtual void save(std::string_view text) = 0;
    /// Whether `save` may succeed at all.
    virtual bool is_writable() const = 0;
    /// Names the backend in messages.
    virtual std::string describe() const = 0;
};

/// Keeps the document in one UTF-8 file, replaced atomically on every save.
class FileConfigBackend final : public ConfigBackend {
public:
    explicit FileConfigBackend(std::filesystem::path path,
                               files::TempNamePolicy temp_names = files::numbered_temp_names("config"));

    std::string load() override;
    void save(std::string_view text) override;
    bool is_writable() const override { return true; }
    std::string describe() const override;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    files::TempNamePolicy temp_names_;
};

/// The default configuration file of `app_name`: the file "config" in a folder named after the
/// application inside the platform's per-user configuration folder. Throws ConfigError IoAt
/// when the platform has no such folder.
std::filesystem::path default_config_path(std::string_view app_name, const platform::PlatformDirs& dirs);

/// The backend an application's configuration loader reads: the application's own backend
/// when it gave one, else a file backend at `path` when given, else at the default location.
std::shared_ptr<ConfigBackend> choose_config_backend(std::shared_ptr<ConfigBackend> own,
                                                     const std::optional<std::filesystem::path>& path,
                                                     std::string_view app_name, const platform::PlatformDirs& dirs);

}  // namespace plumewise::foundation::config
