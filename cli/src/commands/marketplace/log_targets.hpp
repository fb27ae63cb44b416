#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

#include "plumewise/core/sources/catalogue_scan.hpp"

namespace plumewise::cli::marketplace {

/// The core's scan logs under the same target.
inline constexpr std::string_view kLogTarget = core::sources::kCatalogueLogTarget;

}  // namespace plumewise::cli::marketplace
