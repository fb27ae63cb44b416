#pragma once

// How commands that print or check manifests name a dependency's origin.

#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::manifest {

/// "git", "local", "zip-url" or "repository".
std::string_view origin_kind_label(const model::Origin& origin);
/// The git or ZIP URL, the local path, or "{repo}/{skill}" for a repository origin.
std::string origin_location_text(const model::Origin& origin);

}  // namespace plumewise::core::manifest
