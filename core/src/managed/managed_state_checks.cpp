/*
 * Decides whether content, known by its digest, may be used under a managed state. A block entry
 * outranks everything else; then comes the allow-list, or a state that allows any digest, and last
 * the editable exception that managed_entry_allowed adds on top of state_lists_digest.
 */
#include "plumewise/core/managed/managed_state_checks.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::managed {

namespace {

bool lists(const ManagedState& state, std::string_view digest) {
    return std::any_of(state.skills.begin(), state.skills.end(),
                       [&](const StateSkill& skill) { return skill.digest == digest; }) ||
           std::find(state.also_allowed.begin(), state.also_allowed.end(), digest) != state.also_allowed.end();
}

}  // namespace

std::string managed_digest_of_path(const std::filesystem::path& path) {
    std::error_code error;
    // canonical resolves links, so the digest is taken at the real location. It also needs the
    // path to exist, so a missing one throws.
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) throw ServiceError::io(IoError(error));
    return model::content_digest_v2(canonical);
}

// The returned pointer aims into the caller's vector and holds while that vector lives unchanged.
const BlockedDigest* find_blocked_entry_by_digest(const std::vector<BlockedDigest>& blocked, std::string_view digest) {
    const auto found =
        std::find_if(blocked.begin(), blocked.end(), [&](const BlockedDigest& entry) { return entry.digest == digest; });
    return found == blocked.end() ? nullptr : &*found;
}

bool state_lists_digest(const ManagedState& state, std::string_view digest) {
    // Blocked content is refused everywhere, even where the state allows any other.
    if (find_blocked_entry_by_digest(state.blocked, digest)) return false;
    return state.allowed == Allowed::Any || lists(state, digest);
}

bool refuses_editable(const ManagedState& state, const ManagedSource& source) {
    // A file source never refuses editable skills: it judges them as blocked-only.
    return state.allowed != Allowed::Any && state.editable_policy() == EditablePolicy::Refused && source.url() != nullptr;
}

bool managed_entry_allowed(const ManagedState& state, const ManagedSource& source, std::string_view digest,
                           bool editable) {
    // Needed although state_lists_digest checks it too: that call gives false for a blocked
    // digest, and the editable branch could then turn the answer into true. An unlisted, unblocked
    // digest passes if it is editable and the source is a file.
    if (find_blocked_entry_by_digest(state.blocked, digest)) return false;
    return state_lists_digest(state, digest) || (editable && !refuses_editable(state, source));
}

}  // namespace plumewise::core::managed
