#include "handlers/listing_cache.hpp"

namespace plumewise::server::handlers {

std::string ListingCache::body(const core::service::RegistryRevision& registry) {
    std::shared_ptr<const std::string> kept;
    {
        const std::lock_guard guard(mutex_);
        if (revision_ == registry.revision) kept = body_;
    }
    if (kept) return *kept;

    auto fresh = std::make_shared<const std::string>(serialise_(registry.records));
    const std::lock_guard guard(mutex_);
    // A slower request that serialised an older revision does not replace a newer text.
    if (!revision_ || *revision_ < registry.revision) {
        revision_ = registry.revision;
        body_ = fresh;
    }
    return *fresh;
}

}  // namespace plumewise::server::handlers
