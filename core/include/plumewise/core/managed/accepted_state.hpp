#pragma once

// The managed state the user last accepted, as far as the commands that judge installed content
// read it: which content digests the organisation deploys, allows or blocks.

#include <optional>
#include <string>
#include <vector>

namespace plumewise::core::managed {

/// One skill the organisation deploys.
struct StateSkill {
    std::string id;
    std::string digest;
    std::string artifact;

    bool operator==(const StateSkill&) const = default;
};

/// A content digest that is refused everywhere, with what the refusal says.
struct BlockedDigest {
    std::string digest;
    std::optional<std::string> message;

    bool operator==(const BlockedDigest&) const = default;
};

struct AcceptedState {
    bool allows_any = false;  ///< `allowed` is "any" rather than "listed"
    std::vector<StateSkill> skills;
    std::vector<std::string> also_allowed;
    std::vector<BlockedDigest> blocked;
    std::optional<std::string> editable;  ///< "blocked-only" or "refused"; none counts as "blocked-only"

    bool operator==(const AcceptedState&) const = default;
};

}  // namespace plumewise::core::managed
