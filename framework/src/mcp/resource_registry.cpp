/*
 * Maps resource URIs to shared entries, registered either for one exact URI or for a prefix. A
 * shared mutex lets lookups run side by side while registration is exclusive, and returned entries
 * stay alive through their shared pointers after the lock is released.
 */
#include "plumewise/framework/mcp/resource_registry.hpp"

#include <mutex>

namespace plumewise::framework::mcp {

void McpResourceRegistry::add_exact(std::string uri, std::shared_ptr<const McpResourceEntry> entry) {
    const std::unique_lock lock(mutex_);
    // Registering a URI again replaces its entry, whereas prefixes are appended and earlier
    // duplicates stay in the list.
    exact_.insert_or_assign(std::move(uri), std::move(entry));
}

void McpResourceRegistry::add_prefix(std::string prefix, std::shared_ptr<const McpResourceEntry> entry) {
    const std::unique_lock lock(mutex_);
    prefixes_.emplace_back(std::move(prefix), std::move(entry));
}

bool McpResourceRegistry::empty() const {
    const std::shared_lock lock(mutex_);
    return exact_.empty() && prefixes_.empty();
}

std::vector<std::shared_ptr<const McpResourceEntry>> McpResourceRegistry::entries() const {
    const std::shared_lock lock(mutex_);
    std::vector<std::shared_ptr<const McpResourceEntry>> all;
    for (const auto& [uri, entry] : exact_) all.push_back(entry);
    for (const auto& [prefix, entry] : prefixes_) all.push_back(entry);
    return all;
}

std::shared_ptr<const McpResourceEntry> McpResourceRegistry::find(const std::string& uri) const {
    const std::shared_lock lock(mutex_);
    // An exact match beats a prefix of whatever length.
    if (const auto exact = exact_.find(uri); exact != exact_.end()) return exact->second;
    std::shared_ptr<const McpResourceEntry> best;
    std::size_t best_length = 0;
    for (const auto& [prefix, entry] : prefixes_) {
        if (!uri.starts_with(prefix)) continue;
        // Later registrations win ties, hence >=.
        if (!best || prefix.size() >= best_length) {
            best = entry;
            best_length = prefix.size();
        }
    }
    return best;
}

}  // namespace plumewise::framework::mcp
