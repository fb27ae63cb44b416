#pragma once

// The configured repositories the core service resolves skills from.

#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"

namespace plumewise::core {

/// The repositories by priority (smaller first; equal priorities keep their given order).
class RepositoryManager {
public:
    explicit RepositoryManager(std::vector<manifest::RepositoryDefinition> definitions);

    const std::vector<manifest::RepositoryDefinition>& definitions() const { return definitions_; }

private:
    std::vector<manifest::RepositoryDefinition> definitions_;
};

}  // namespace plumewise::core
