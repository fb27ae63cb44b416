/*
 * Holds the configured sources by unique name, and clears cached listings under an exclusive lock.
 */
#include "plumewise/core/sources/sources_manager.hpp"

#include <mutex>

#include "plumewise/core/sources/sources_error.hpp"

namespace plumewise::core::sources {

SourcesManager::SourcesManager(std::filesystem::path config_path) : config_path_(std::move(config_path)) {}

void SourcesManager::add_source(std::string name, SourceConfig source, std::uint32_t priority) {
    // The check comes before any change, so a refused duplicate leaves the existing source
    // untouched.
    if (sources_.contains(name)) throw sources_error(SourcesFailure::SourceAlreadyExists, name);
    // The definition takes its own copy of the name, because the next line moves the original into
    // the map key.
    SourceDefinition definition{.name = name, .source = std::move(source), .priority = priority};
    sources_.emplace(std::move(name), std::move(definition));
}

void SourcesManager::clear_listing_cache() {
    std::unique_lock lock(listing_cache_->mutex);
    listing_cache_->entries.clear();
}

// Returns a copy, which later changes to the manager do not affect.
std::optional<SourceDefinition> sources_map_lookup(const SourcesManager& manager, const std::string& name) {
    const auto found = manager.sources().find(name);
    if (found == manager.sources().end()) return std::nullopt;
    return found->second;
}

}  // namespace plumewise::core::sources
