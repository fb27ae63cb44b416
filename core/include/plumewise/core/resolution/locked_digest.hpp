#pragma once

#include <string_view>

#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::resolution {

/// Whether the selected skill's content is the one `digest` names: by its recorded checksum when
/// that is the same text, else by digesting its prepared folder in the digest's own form. A skill
/// without a checksum never matches. Digest failures propagate as ServiceError.
bool locked_digest_matches(const SelectedSkill& skill, std::string_view digest);

}  // namespace plumewise::core::resolution
