#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace plumewise::core::lock {

/// The error of every lock-file operation, project or global. `what()` is the text shown to the
/// user; callers usually quote it inside a sentence of their own.
class LockError : public std::runtime_error {
public:
    enum class Kind { NotFound, Io, Parse, Serialize, Held, GlobalConfigUnavailable, LegacyFormat };

    /// "Lock file not found: {path}".
    static LockError not_found(const std::filesystem::path& path);
    /// "IO error: {the system's message}".
    static LockError io(std::error_code error);
    /// "IO error: {message}", for failures that have no system error code.
    static LockError io(std::error_code error, const std::string& message);
    /// "Parse error: {text}".
    static LockError parse(const std::string& text);
    /// "Serialize error: {text}".
    static LockError serialize(const std::string& text);
    /// "Lock file is held by another process: {path}".
    static LockError held(const std::filesystem::path& path);
    /// "Global config directory unavailable: {text}".
    static LockError global_config_unavailable(const std::string& text);
    /// "skills lock format {version} predates the Origin model (3.0); delete the lock file and
    /// re-run `plumewise project install`".
    static LockError legacy_format(const std::string& version);

    Kind kind() const noexcept { return kind_; }
    /// The operating-system error of kind Io; empty otherwise.
    const std::error_code& io_error() const noexcept { return io_error_; }

private:
    LockError(Kind kind, const std::string& message, std::error_code io_error = {})
        : std::runtime_error(message), kind_(kind), io_error_(io_error) {}

    Kind kind_;
    std::error_code io_error_;
};

}  // namespace plumewise::core::lock
