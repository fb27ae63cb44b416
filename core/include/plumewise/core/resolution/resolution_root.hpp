#pragma once

// What a command or handler asks dependency resolution to install.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/install/new_source.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::resolution {

/// One skill a command or handler asks to install.
struct ResolutionRoot {
    model::Origin origin;
    std::vector<std::string> groups;
    /// The id the fetched skill must have; none: whatever it declares.
    std::optional<std::string> skill_id;
    /// The facts skills.lock recorded for it; given, the install must reproduce exactly them.
    std::optional<lock::Resolved> locked;
    /// Named by the user just now, and for which scope (see install::NewSource).
    install::NewSource new_source = install::NewSource::None;

    friend bool operator==(const ResolutionRoot&, const ResolutionRoot&) = default;
};

}  // namespace plumewise::core::resolution
