#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::core::lock {

LockError LockError::not_found(const std::filesystem::path& path) {
    return {Kind::NotFound, "Lock file not found: " + path.string()};
}

LockError LockError::io(std::error_code error) { return io(error, error.message()); }

LockError LockError::io(std::error_code error, const std::string& message) {
    return {Kind::Io, "IO error: " + message, error};
}

LockError LockError::parse(const std::string& text) { return {Kind::Parse, "Parse error: " + text}; }

LockError LockError::serialize(const std::string& text) { return {Kind::Serialize, "Serialize error: " + text}; }

LockError LockError::held(const std::filesystem::path& path) {
    return {Kind::Held, "Lock file is held by another process: " + path.string()};
}

LockError LockError::global_config_unavailable(const std::string& text) {
    return {Kind::GlobalConfigUnavailable, "Global config directory unavailable: " + text};
}

LockError LockError::legacy_format(const std::string& version) {
    return {Kind::LegacyFormat, "skills lock format " + version +
                                    " predates the Origin model (3.0); delete the lock file and re-run "
                                    "`plumewise project install`"};
}

}  // namespace plumewise::core::lock
