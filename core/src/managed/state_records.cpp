/*
 * Turns the JSON text of a signed state into plain structs: the outer envelope, the payload's
 * format version, and the whole state. Each record reader binds struct fields to member names on a
 * RecordReader, and the fields are filled only by its read() call. The version has a reader of its
 * own, so a caller can turn down an unsupported format before the full reading judges the other
 * members. Both payload readers depend on one member order, kept in kLaterMembers and again in
 * read_managed_state.
 */
#include "managed/state_records.hpp"

#include <exception>
#include <optional>

#include "plumewise/core/time/json_timestamp.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

namespace json_input = foundation::json;
using Json = nlohmann::json;

namespace {

// A missing keyid stays empty; check_signatures later skips a signature whose keyid matches no
// pinned key.
Signature read_signature(const Json& value) {
    Signature signature;
    json_input::RecordReader record(value, "struct Signature");
    record.optional("keyid", signature.keyid);
    record.required("sig", signature.sig);
    record.read();
    return signature;
}

StateSkill read_state_skill(const Json& value) {
    StateSkill skill;
    json_input::RecordReader record(value, "struct StateSkill");
    record.required("id", skill.id);
    record.required("digest", skill.digest);
    record.required("artifact", skill.artifact);
    record.read();
    return skill;
}

BlockedDigest read_blocked_digest(const Json& value) {
    BlockedDigest blocked;
    json_input::RecordReader record(value, "struct BlockedDigest");
    record.required("digest", blocked.digest);
    record.optional("message", blocked.message);
    record.read();
    return blocked;
}

// The match is exact, so "Any" is refused like an unknown word. There is no default: a misspelt
// policy stops the reading instead of picking one of the two.
Allowed read_allowed(const Json& value) {
    const std::string word = json_input::as_string(value);
    if (word == "listed") return Allowed::Listed;
    if (word == "any") return Allowed::Any;
    throw json_input::JsonReadError("unknown variant `" + word + "`, expected `listed` or `any`", &value);
}

// The members after format_version, in declared order: the array form holds them by position.
constexpr std::string_view kLaterMembers[] = {"issued_at",    "expires_at", "source",     "subject",
                                              "skills",       "allowed",    "also_allowed", "blocked",
                                              "report_url",   "exclusive_targets", "editable", "request_url"};

}  // namespace

Envelope read_envelope(std::string_view bytes) {
    const Json document = json_input::parse_strict(bytes);
    Envelope envelope;
    json_input::RecordReader record(document, "struct Envelope");
    record.required("payloadType", envelope.payload_type);
    record.required("payload", envelope.payload);
    record.required("signatures", envelope.signatures, json_input::list_of(read_signature));
    record.read();
    return envelope;
}

namespace {

// Only the version is read here: a member given twice anywhere but as the version itself is the
// full reading's error, so the payload's version still decides which message the user gets.
Json version_document(std::string_view payload) {
    try {
        return json_input::parse_strict(payload);
    } catch (const json_input::JsonReadError&) {
        // The second parse only decides whether the version can still be read. When it can't, the
        // caller gets this error and not one from the second parse.
        const std::exception_ptr strict_error = std::current_exception();
        Json document;
        std::optional<json_input::RepeatedMembers> repeated;
        try {
            repeated = json_input::RepeatedMembers::parse(payload, document);
        } catch (const json_input::JsonReadError&) {
            // Not only a repeated member: the strict reader's error stands.
        }
        // For {"format_version": 2, "skills": [], "skills": []} the strict parse fails, but the
        // repeated member isn't the version, so the document is returned and 2 can be read. With
        // format_version itself given twice there is no single answer, and the strict error is
        // thrown.
        if (!repeated || !document.is_object() || repeated->repeated(document, "format_version")) {
            std::rethrow_exception(strict_error);
        }
        return document;
    }
}

}  // namespace

std::uint32_t read_format_version(std::string_view payload) {
    const Json document = version_document(payload);
    std::uint32_t version = 0;
    json_input::RecordReader record(document, "struct VersionOnly");
    record.required("format_version", version);
    // A member added to ManagedState has to be added to kLaterMembers too, at the same position as
    // its line in read_managed_state.
    for (const std::string_view member : kLaterMembers) record.ignore(member);
    record.read();
    return version;
}

ManagedState read_managed_state(std::string_view payload) {
    const Json document = json_input::parse_strict(payload);
    ManagedState state;
    json_input::RecordReader record(document, "struct ManagedState");
    // The order of these lines is part of the format. Moving one would bind the wrong value in the
    // array form, while the object form, matched by name, would hide the mistake.
    record.required("format_version", state.format_version);
    record.required("issued_at", state.issued_at, time::as_timestamp);
    record.required("expires_at", state.expires_at, time::as_timestamp);
    record.required("source", state.source);
    record.required("subject", state.subject);
    record.optional("skills", state.skills, json_input::list_of(read_state_skill));
    record.required("allowed", state.allowed, read_allowed);
    record.optional("also_allowed", state.also_allowed);
    record.optional("blocked", state.blocked, json_input::list_of(read_blocked_digest));
    record.optional("report_url", state.report_url);
    record.optional("exclusive_targets", state.exclusive_targets);
    record.optional("editable", state.editable);
    record.optional("request_url", state.request_url);
    record.read();
    return state;
}

}  // namespace plumewise::core::managed
