#pragma once

#include <filesystem>
#include <optional>

#include "plumewise/core/managed/managed_gate.hpp"

namespace plumewise::core::bundles {

/// The project a bundle command works on.
struct BundleContext {
    std::filesystem::path project_root;
    std::filesystem::path skills_dir;
    managed::SharedManagedLoad managed;  ///< the managed context, when it is loaded already
};

}  // namespace plumewise::core::bundles
