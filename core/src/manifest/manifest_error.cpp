/*
 * Builds the config error for an absent manifest; the caller has to throw it.
 */
#include "plumewise/core/manifest/manifest_error.hpp"

namespace plumewise::core::manifest {

ServiceError manifest_not_found(const std::filesystem::path& path) {
    return ServiceError::config("Manifest file not found: " + path.string());
}

}  // namespace plumewise::core::manifest
