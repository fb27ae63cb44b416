/*
 * Renders a storage configuration as one line of text with a fixed field order, in which the
 * optional fields go through a shared formatter and keep their labels even when they are unset.
 */
#include "plumewise/core/repository/storage_config_text.hpp"

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core::repository {

std::string storage_config_text(const StorageConfig& storage) {
    using foundation::text::debug_optional;
    return "StorageConfig { storage_type: " + foundation::text::debug_quoted(storage.type) +
           ", repository: " + debug_optional(storage.repository) + ", bucket: " + debug_optional(storage.bucket) +
           ", region: " + debug_optional(storage.region) + ", endpoint: " + debug_optional(storage.endpoint) +
           ", base_url: " + debug_optional(storage.base_url) + " }";
}

}  // namespace plumewise::core::repository
