#pragma once

// The organisation's signed managed state: a DSSE envelope around a JSON payload that lists the
// skills to deploy, the content digests allowed and blocked and the links refusals and reports
// use. Verification is one pure function from the envelope's bytes to the accepted payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_state_error.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

inline constexpr std::string_view kManagedStatePayloadType = "application/vnd.plumewise.managed-state+json";
/// The largest envelope read: 8 MiB.
inline constexpr std::size_t kMaxManagedStateBytes = 8 * 1024 * 1024;
/// The format version of the payload this program reads.
inline constexpr std::uint32_t kManagedStateFormatVersion = 1;

/// One skill the organisation deploys.
struct StateSkill {
    std::string id;        ///< the folder name it gets: one safe path component
    std::string digest;    ///< "sha256-tree-v2:" and 64 lower-case hex digits
    std::string artifact;  ///< an https URL; with a file source also a path

    bool operator==(const StateSkill&) const = default;
};

/// A content digest that is refused everywhere, with what the refusal says.
struct BlockedDigest {
    std::string digest;
    std::optional<std::string> message;

    bool operator==(const BlockedDigest&) const = default;
};

/// Which content users may install beyond what is blocked.
enum class Allowed {
    Listed,  ///< the listed skills' digests and also_allowed
    Any,
};

/// How editable local skills are judged.
enum class EditablePolicy { BlockedOnly, Refused };

/// The verified payload, its members in declared order.
struct ManagedState {
    std::uint32_t format_version = kManagedStateFormatVersion;
    time::UtcTime issued_at;
    time::UtcTime expires_at;
    std::string source;
    std::string subject;
    std::vector<StateSkill> skills;
    Allowed allowed = Allowed::Listed;
    std::vector<std::string> also_allowed;
    std::vector<BlockedDigest> blocked;
    std::optional<std::string> report_url;
    bool exclusive_targets = false;
    std::optional<std::string> editable;  ///< "blocked-only" or "refused" once verified
    std::optional<std::string> request_url;

    /// The editable policy; an absent one is blocked-only.
    EditablePolicy editable_policy() const;

    bool operator==(const ManagedState&) const = default;
};

/// What verification needs of the user's enrolment.
struct AcceptanceRecord {
    std::optional<std::string> subject;         ///< none until a state was accepted
    std::optional<time::UtcTime> highest_issued_at;  ///< the latest issued_at accepted for this user

    bool operator==(const AcceptanceRecord&) const = default;
};

/// "blocked-only" and "refused" by exact match; none for any other text.
std::optional<EditablePolicy> parse_editable(std::string_view text);

/// The DSSE pre-authentication encoding of version 1 over the payload: the bytes a signature covers.
std::string dsse_signed_bytes(std::string_view payload_type, std::string_view payload);

/// The payload of `envelope` once it is signed by a pinned key of `settings` and obeys the content
/// rules, the configured source, the recorded subject and time; else the first failed check.
/// Reads nothing from disk. Throws foundation::platform::OnDemandLibraryError only when libcrypto
/// can't be opened to check a signature.
ManagedResult<ManagedState> verify_managed_state(std::string_view envelope, const ManagedSettings& settings,
                                                 const AcceptanceRecord& acceptance, time::UtcTime now);

}  // namespace plumewise::core::managed
