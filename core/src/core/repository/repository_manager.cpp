/*
 * Holds the repository definitions in ascending order of priority number; the stable sort keeps
 * definitions of equal priority in the order given.
 */
#include "plumewise/core/repository/repository_manager.hpp"

#include <algorithm>

namespace plumewise::core {

RepositoryManager::RepositoryManager(std::vector<manifest::RepositoryDefinition> definitions)
    : definitions_(std::move(definitions)) {
    std::stable_sort(definitions_.begin(), definitions_.end(),
                     [](const auto& left, const auto& right) { return left.priority < right.priority; });
}

}  // namespace plumewise::core
