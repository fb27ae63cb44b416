#pragma once

// What removing a bundle from a project does, as far as it is shown to the user.

#include <string>
#include <vector>

namespace plumewise::core::bundles {

struct BundleRemovalSummary {
    std::string bundle_id;  ///< as requested
    std::string version;    ///< of the removed lock entry
    std::vector<std::string> removed;   ///< members whose folders are deleted, in the entry's member order
    std::vector<std::string> retained;  ///< the entry's other members, which stay, in the same order
    std::vector<std::string> promoted;  ///< personal overrides promoted to direct dependencies, ascending

    bool operator==(const BundleRemovalSummary&) const = default;
};

}  // namespace plumewise::core::bundles
