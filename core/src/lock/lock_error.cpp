/*
 * Builds the errors of the lock code, each as a config error, so that callers can treat them alike
 * and the wording stays in one place. The functions only return the error; throwing it is left to
 * the caller.
 */
#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::core::lock {

ServiceError lock_not_found(const std::filesystem::path& path) {
    return ServiceError::config("Lock file not found: " + path.string());
}

ServiceError lock_held(const std::filesystem::path& path) {
    return ServiceError::config("Lock file is held by another process: " + path.string());
}

ServiceError global_config_unavailable(const std::string& text) {
    return ServiceError::config("Global config directory unavailable: " + text);
}

ServiceError legacy_lock_format(const std::string& version) {
    return ServiceError::config("skills lock format " + version +
                                " predates the Origin model (3.0); delete the lock file and re-run "
                                "`plumewise project install`");
}

}  // namespace plumewise::core::lock
