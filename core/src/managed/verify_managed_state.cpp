/*
 * Decides whether the bytes of a managed state may be used, and returns either the parsed state or
 * the reason it was turned down. `verified` runs the steps in a fixed order: envelope, signature,
 * format version, full reading, then the content and its fit with the configured source, the
 * subject and the clock. The payload isn't parsed before a signature on it has verified under a
 * pinned key. Refusals travel as ManagedStateError up to verify_managed_state, which returns them.
 * The acceptance record is only read here, so recording a newly accepted state is left to the
 * caller.
 */
#include <chrono>
#include <set>

#include "managed/state_records.hpp"
#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/foundation/crypto/ed25519.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/base64.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::managed {

using foundation::json::JsonReadError;
using foundation::text::debug_quoted;

namespace {

// Leeway for a clock that runs behind the issuer's. The message in check_binding says "five
// minutes" in words, so the two have to change together.
constexpr auto kMostAhead = std::chrono::seconds(300);

// [[noreturn]] lets read_payload end in a catch block without returning a value.
[[noreturn]] void refuse(std::string message) { throw ManagedStateError::refused(std::move(message)); }

Envelope checked_envelope(std::string_view bytes) {
    // The size is checked before parsing, so oversized input costs no parsing. Input of exactly
    // the limit is still accepted.
    if (bytes.size() > kMaxManagedStateBytes) {
        throw ManagedStateError::bad_envelope("it is larger than " + std::to_string(kMaxManagedStateBytes) + " bytes");
    }
    Envelope envelope;
    try {
        envelope = read_envelope(bytes);
    } catch (const JsonReadError& error) {
        throw ManagedStateError::bad_envelope(std::string("not a DSSE envelope: ") + error.what());
    }
    // check_signatures builds the signed bytes from the constant and not from this field, which is
    // right only because the two are equal from here on.
    if (envelope.payload_type != kManagedStatePayloadType) {
        throw ManagedStateError::bad_envelope("payload type is " + debug_quoted(envelope.payload_type) + ", expected " +
                                              debug_quoted(kManagedStatePayloadType));
    }
    return envelope;
}

// The pointer leads into `keys` and is valid only while that vector is unchanged. If an id occurs
// twice, the first key is used.
const PinnedKey* pinned_key_named(const std::vector<PinnedKey>& keys, std::string_view id) {
    for (const PinnedKey& key : keys) {
        if (key.id == id) return &key;
    }
    return nullptr;
}

// The first signature that verifies under the pinned key it names ends the search.
void check_signatures(const Envelope& envelope, const std::string& payload, const std::vector<PinnedKey>& keys) {
    if (keys.empty()) throw ManagedStateError::not_signed("no keys are pinned");
    // The signature covers the decoded payload together with its type, not the base64 text in the
    // envelope.
    const std::string signed_bytes = dsse_signed_bytes(kManagedStatePayloadType, payload);
    bool named_yet_failed = false;
    for (const Signature& signature : envelope.signatures) {
        const PinnedKey* key = pinned_key_named(keys, signature.keyid);
        // A signature that names an unknown key is skipped, not refused, so a state may also carry
        // signatures by keys this machine doesn't pin.
        if (key == nullptr) continue;
        const std::optional<std::string> sig = foundation::text::decode_base64(signature.sig);
        if (sig && foundation::crypto::verify_ed25519(key->public_key, signed_bytes, *sig)) return;
        // Bad base64 and a failed verification count the same, and the search goes on because a
        // later signature may still verify. The flag only picks the message at the end.
        named_yet_failed = true;
    }
    std::vector<std::string> ids;
    for (const PinnedKey& key : keys) ids.push_back(key.id);
    const std::string pinned = foundation::text::join(ids, ", ");
    if (named_yet_failed) {
        throw ManagedStateError::not_signed("a signature names a pinned key (" + pinned + ") but doesn't verify");
    }
    throw ManagedStateError::not_signed("no signature names a pinned key (pinned: " + pinned + ")");
}

ManagedState read_payload(std::string_view payload) {
    std::uint32_t version = 0;
    try {
        // A newer format may hold members that the full reading would call malformed. With the
        // version read first, the user is told to update instead.
        version = read_format_version(payload);
    } catch (const JsonReadError& error) {
        refuse(std::string("no format_version: ") + error.what());
    }
    if (version != kManagedStateFormatVersion) {
        refuse("format version " + std::to_string(version) + " isn't supported (this Plumewise reads " +
               std::to_string(kManagedStateFormatVersion) + "); update Plumewise");
    }
    try {
        return read_managed_state(payload);
    } catch (const JsonReadError& error) {
        refuse(std::string("malformed: ") + error.what());
    }
}

bool is_safe_skill_id(const std::string& id) {
    // An id has to be one path component, so a slash is refused before validate_skill_id is asked.
    if (id.find('/') != std::string::npos) return false;
    try {
        model::validate_skill_id(id);
        return true;
    } catch (const ServiceError&) {
        return false;
    }
}

void check_skills(const std::vector<StateSkill>& skills, const ManagedSource& source) {
    std::set<std::string> ids;
    for (const StateSkill& skill : skills) {
        const std::string quoted_id = debug_quoted(skill.id);
        if (!is_safe_skill_id(skill.id)) refuse("skill id " + quoted_id + " isn't one safe path component");
        if (!ids.insert(skill.id).second) refuse("two skills share the id " + quoted_id);
        check_content_digest(skill.digest);
        const std::string label = "the artifact of " + quoted_id;
        // An artifact holding "://" has to pass the https check whatever the source is, and so
        // does each artifact when the source has a URL. With another kind of source, "tools/a.zip"
        // only has to be non-empty.
        if (skill.artifact.find("://") != std::string::npos || source.url() != nullptr) {
            check_https_url(label, skill.artifact);
        } else if (skill.artifact.empty()) {
            refuse(label + " is empty");
        }
    }
}

void check_digest_lists(const ManagedState& state) {
    for (const std::string& digest : state.also_allowed) check_content_digest(digest);
    // The set holds views into the strings of `state`, which must not change while it is in use.
    // The digests of the skills are added as well, so one state can't both offer and block the
    // same content.
    std::set<std::string_view> allowed(state.also_allowed.begin(), state.also_allowed.end());
    for (const StateSkill& skill : state.skills) allowed.insert(skill.digest);
    for (const BlockedDigest& blocked : state.blocked) {
        check_content_digest(blocked.digest);
        if (allowed.contains(blocked.digest)) refuse(blocked.digest + " is blocked and also listed in skills or also_allowed");
    }
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // The search goes on after the end of each match, so matches don't overlap and `part` must not
    // be empty. In "{digest}/{digest}" the matches are at 0 and 9, which makes 2, and check_links
    // refuses that.
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

void check_links(const ManagedState& state) {
    if (state.report_url) check_https_url("report_url", *state.report_url);
    if (state.request_url) {
        constexpr std::string_view kPlaceholder = "{digest}";
        if (occurrences(*state.request_url, kPlaceholder) != 1) {
            refuse("request_url must contain {digest} exactly once");
        }
        std::string example = *state.request_url;
        // The URL is checked as it will look with a value filled in: an ending of ?d={digest} is
        // checked as ?d=x. The find can't fail, since exactly one placeholder was counted above.
        example.replace(example.find(kPlaceholder), kPlaceholder.size(), "x");
        check_https_url("request_url", example);
    }
    if (state.editable && !parse_editable(*state.editable)) {
        refuse("editable is " + debug_quoted(*state.editable) + "; it must be \"blocked-only\" or \"refused\"");
    }
}

void check_binding(const ManagedState& state, const ManagedSource& source, const AcceptanceRecord& acceptance,
                   time::UtcTime now) {
    if (!source_matches(source, state.source)) {
        refuse("it was issued for the source " + debug_quoted(state.source) + ", not the configured " +
               debug_quoted(source_display(source)));
    }
    // When the record holds no subject, any subject passes; the same goes for highest_issued_at
    // below.
    if (acceptance.subject && *acceptance.subject != state.subject) {
        refuse("it was issued for the subject " + debug_quoted(state.subject) + ", not " +
               debug_quoted(*acceptance.subject) + "; run `plumewise managed enroll` again to follow another subject");
    }
    // Only an older state is refused. An equal issued_at passes, so the state accepted last can be
    // verified again.
    if (acceptance.highest_issued_at && state.issued_at < *acceptance.highest_issued_at) {
        refuse("it was issued at " + time::format_utc_display(state.issued_at) + ", before the state already accepted (" +
               time::format_utc_display(*acceptance.highest_issued_at) + ")");
    }
    // With the clock at 12:00:00, a state issued at 12:05:00 still passes and one issued at
    // 12:05:01 is refused.
    if (state.issued_at > now + kMostAhead) {
        refuse("it was issued at " + time::format_utc_display(state.issued_at) +
               ", more than five minutes ahead of this machine's clock (" + time::format_utc_display(now) + ")");
    }
}

ManagedState verified(std::string_view bytes, const ManagedSettings& settings, const AcceptanceRecord& acceptance,
                      time::UtcTime now) {
    // This comes first because the source is dereferenced by the later checks.
    if (!settings.source) throw ManagedStateError::settings("no managed source is configured");
    const Envelope envelope = checked_envelope(bytes);
    const std::optional<std::string> payload = foundation::text::decode_base64(envelope.payload);
    if (!payload) throw ManagedStateError::bad_envelope("the payload is not valid base64");
    check_signatures(envelope, *payload, settings.keys);
    ManagedState state = read_payload(*payload);
    check_skills(state.skills, *settings.source);
    check_digest_lists(state);
    check_links(state);
    check_binding(state, *settings.source, acceptance, now);
    return state;
}

}  // namespace

EditablePolicy ManagedState::editable_policy() const {
    // A missing value means BlockedOnly. Unknown text does too, though check_links refuses such a
    // state during verification.
    return editable ? parse_editable(*editable).value_or(EditablePolicy::BlockedOnly) : EditablePolicy::BlockedOnly;
}

std::optional<EditablePolicy> parse_editable(std::string_view text) {
    if (text == "blocked-only") return EditablePolicy::BlockedOnly;
    if (text == "refused") return EditablePolicy::Refused;
    return std::nullopt;
}

std::string dsse_signed_bytes(std::string_view payload_type, std::string_view payload) {
    // The lengths count bytes and mark where each part ends, so two different pairs of type and
    // payload can't give the same text. Type "a/b" with payload "hi" gives "DSSEv1 3 a/b 2 hi".
    return "DSSEv1 " + std::to_string(payload_type.size()) + " " + std::string(payload_type) + " " +
           std::to_string(payload.size()) + " " + std::string(payload);
}

ManagedResult<ManagedState> verify_managed_state(std::string_view envelope, const ManagedSettings& settings,
                                                 const AcceptanceRecord& acceptance, time::UtcTime now) {
    try {
        // Only ManagedStateError becomes a result; an exception of another type goes on to the
        // caller.
        return verified(envelope, settings, acceptance, now);
    } catch (const ManagedStateError& error) {
        return error;
    }
}

}  // namespace plumewise::core::managed
