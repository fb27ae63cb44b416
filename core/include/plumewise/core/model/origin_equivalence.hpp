#pragma once

// Whether a planned, locked or requested skill names the same source as another.

#include <filesystem>
#include <string_view>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::model {

/// A local origin with a relative path becomes one below `base`: "." parts are dropped and ".."
/// removes the part before it, possibly climbing above `base`. Purely textual: nothing on disk is
/// read. Every other origin comes back unchanged.
Origin normalize_local_origin_path(const Origin& origin, const std::filesystem::path& base);

/// Whether `a` and `b` name the same source for a skill at `version`: equal field by field (paths
/// compared part by part); or local folders with the same editable flag that resolve to the same
/// existing folder; or the same repository skill whose every requirement `version` satisfies.
bool origins_equivalent(const Origin& a, const Origin& b, std::string_view version);

}  // namespace plumewise::core::model
