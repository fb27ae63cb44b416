/*
 * Feeds envelopes to verify_managed_state and compares the full outcome text, so both the verdict
 * and the wording shown to the user are pinned. The fixture holds two signing keys, builds a
 * minimal valid payload, signs it and turns the result into a string; tests then change one part
 * at a time. Many cases carry a second fault on purpose, which shows which check runs first. The
 * last tests leave the fixture and cover the signed byte layout, request links and source
 * comparison directly.
 */
#include "tree_digest.hpp"
#include "plumewise/core/managed/managed_state.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/testing/ed25519_signer.hpp"

namespace plumewise::core::managed {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using test::digest;

time::UtcTime at(const char* text) { return time::parse_rfc3339(text); }

// The same instant as issued_at in payload(), so an unedited state has no clock skew and the
// five-minute cases can be counted straight from midnight.
const time::UtcTime kNow = at("2026-01-01T00:00:00Z");

// Shares two key pairs across the suite and pins both in the settings it builds. The helpers are
// static because they use nothing but those keys, and they may be called only between
// SetUpTestSuite and TearDownTestSuite.
class VerifyManagedState : public ::testing::Test {
protected:
    // Creates the keys once for the suite, so settings and envelopes built in different helper
    // calls refer to the same pair.
    static void SetUpTestSuite() {
        first_ = new testing::Ed25519TestSigner();
        second_ = new testing::Ed25519TestSigner();
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
    }

    // Pins the first signer as k1 and the second as k2. The expected messages list the ids as "k1,
    // k2", so renaming or adding a key here changes those texts too.
    static ManagedSettings settings_for(ManagedSource source) {
        ManagedSettings settings;
        settings.source = std::move(source);
        settings.keys =
            validate_pinned_keys({{"k1", first_->public_key_base64()}, {"k2", second_->public_key_base64()}});
        return settings;
    }
    static ManagedSettings url_settings() {
        return settings_for({*foundation::http::parse_web_url("https://example.com/")});
    }

    // The smallest state the tests accept: it leaves out skills, blocked, also_allowed and the
    // URLs. Its source matches url_settings() and its issued_at equals kNow, so a case that edits
    // one member has just that one reason to be refused.
    static json payload() {
        return {{"format_version", 1},
                {"issued_at", "2026-01-01T00:00:00Z"},
                {"expires_at", "2026-02-01T00:00:00Z"},
                {"source", "https://example.com/"},
                {"subject", "team-a"},
                {"allowed", "listed"}};
    }

    // Folds success and failure into one string, so a table can hold both. The default acceptance
    // record is empty, which binds the state to no subject and no earlier issued_at.
    static std::string outcome(const std::string& envelope, const ManagedSettings& settings,
                               const AcceptanceRecord& acceptance = {}, time::UtcTime now = kNow) {
        const ManagedResult<ManagedState> result = verify_managed_state(envelope, settings, acceptance, now);
        return result.ok() ? "(accepted)" : result.error().what();
    }
    // Signs with the key pinned as k1, so the signature holds and a refusal comes from the payload
    // or the acceptance record. The default settings are built at each call, not at load time,
    // which is why they can use keys that exist only after SetUpTestSuite.
    static std::string signed_outcome(const json& state, const ManagedSettings& settings = url_settings(),
                                      const AcceptanceRecord& acceptance = {}, time::UtcTime now = kNow) {
        return outcome(first_->envelope(state.dump(), "k1"), settings, acceptance, now);
    }

    // Puts together an envelope without signing anything: the caller supplies the signature list,
    // which may be empty, incomplete or wrong. The payload is encoded to base64 here, so pass it
    // as plain text.
    static std::string raw_envelope(std::string_view payload, const json& signatures,
                                    std::string_view type = testing::kTestManagedStateType) {
        return json{{"payloadType", type}, {"payload", testing::test_base64(payload)}, {"signatures", signatures}}
            .dump();
    }

    // Owned by SetUpTestSuite and TearDownTestSuite; null outside that span.
    static testing::Ed25519TestSigner* first_;
    static testing::Ed25519TestSigner* second_;
};

testing::Ed25519TestSigner* VerifyManagedState::first_ = nullptr;
testing::Ed25519TestSigner* VerifyManagedState::second_ = nullptr;

// Everything here is decided before the payload's content is looked at.
TEST_F(VerifyManagedState, TheEnvelopeAndItsSignaturesAreCheckedFirst) {
    const std::string body = payload().dump();
    // Made over the envelope's signed form of the body, not the bare body; the case "signed over
    // the payload alone" shows that the bare form is refused.
    const std::string good_k1 = first_->envelope_signature(body);
    const std::string good_k2 = second_->envelope_signature(body);
    // Has 64 bytes, the length of an Ed25519 signature, so it decodes and has the right size, and
    // only the verification itself can turn it down.
    const std::string forged = testing::test_base64(std::string(64, 'x'));
    // Some cases show the order through a second fault. The oversized text is all spaces, not
    // JSON, yet the size is reported. The wrong payload type and the bad base64 both come with an
    // empty signature list, yet the missing signature isn't mentioned. One verifying signature is
    // enough, even after a failing one, and a signature counts only under its own key's id.
    const struct {
        const char* name;
        std::string envelope;
        std::string expected;
    } cases[] = {
        {"too large", std::string(kMaxManagedStateBytes + 1, ' '),
         "managed state envelope: it is larger than 8388608 bytes"},
        {"no signatures", raw_envelope(body, json::array()),
         "managed state is not signed by a pinned key: no signature names a pinned key (pinned: k1, k2)"},
        {"an unpinned id", raw_envelope(body, {{{"keyid", "k3"}, {"sig", good_k1}}}),
         "managed state is not signed by a pinned key: no signature names a pinned key (pinned: k1, k2)"},
        {"no keyid", raw_envelope(body, {{{"sig", good_k1}}}),
         "managed state is not signed by a pinned key: no signature names a pinned key (pinned: k1, k2)"},
        {"a failing signature under k1", raw_envelope(body, {{{"keyid", "k1"}, {"sig", forged}}}),
         "managed state is not signed by a pinned key: a signature names a pinned key (k1, k2) but doesn't verify"},
        {"the other key's signature under k1", raw_envelope(body, {{{"keyid", "k1"}, {"sig", good_k2}}}),
         "managed state is not signed by a pinned key: a signature names a pinned key (k1, k2) but doesn't verify"},
        {"a sig that isn't base64", raw_envelope(body, {{{"keyid", "k2"}, {"sig", "!!"}}}),
         "managed state is not signed by a pinned key: a signature names a pinned key (k1, k2) but doesn't verify"},
        {"failing then verifying",
         raw_envelope(body, {{{"keyid", "k1"}, {"sig", forged}}, {{"keyid", "k2"}, {"sig", good_k2}}}), "(accepted)"},
        {"signed over the payload alone", raw_envelope(body, {{{"keyid", "k1"}, {"sig", first_->sign_base64(body)}}}),
         "managed state is not signed by a pinned key: a signature names a pinned key (k1, k2) but doesn't verify"},
        {"payload type in another case",
         raw_envelope(body, json::array(), "application/vnd.plumewise.Managed-state+json"),
         "managed state envelope: payload type is \"application/vnd.plumewise.Managed-state+json\", expected "
         "\"application/vnd.plumewise.managed-state+json\""},
        {"payload not base64",
         json{{"payloadType", testing::kTestManagedStateType}, {"payload", "e30*"}, {"signatures", json::array()}}
             .dump(),
         "managed state envelope: the payload is not valid base64"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure, since the line number is the same for the whole
        // table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.envelope, url_settings()), c.expected);
    }

    // Texts that pass the size check but can't be read as an envelope. The first has exactly the
    // maximum of 8388608 bytes, so the limit is inclusive: one byte more gives the size message in
    // the table above. The others lack a sig, repeat a member, have text after the end, or lack
    // the payload type.
    const std::string reader_failures[] = {
        std::string(kMaxManagedStateBytes, ' '),
        raw_envelope(body, {{{"keyid", "k1"}}}),
        "{\"payloadType\": \"a\", \"payloadType\": \"b\"}",
        raw_envelope(body, json::array()) + " x",
        "{\"payload\": \"\", \"signatures\": []}",
    };
    for (const std::string& envelope : reader_failures) {
        const std::string error = outcome(envelope, url_settings());
        // Only the prefix is compared, because the rest is the reader's own description of the
        // problem.
        EXPECT_TRUE(error.starts_with("managed state envelope: not a DSSE envelope: ")) << error;
    }
}

TEST_F(VerifyManagedState, KeysAndSourceMustBeConfigured) {
    ManagedSettings no_source = url_settings();
    no_source.source.reset();
    // "{}" isn't a usable envelope either, so this message shows that the source is looked for
    // before the envelope is read.
    EXPECT_EQ(outcome("{}", no_source), "managed settings: no managed source is configured");
    ManagedSettings no_keys = url_settings();
    no_keys.keys.clear();
    // The signature list is empty as well, but having no pinned keys gets its own message instead
    // of "no signature names a pinned key".
    EXPECT_EQ(outcome(raw_envelope("{}", json::array()), no_keys),
              "managed state is not signed by a pinned key: no keys are pinned");
}

// Covers the rules on the payload itself, with the signature always valid. The order matters to
// users: a state in a newer format should ask for an update, not complain about members this
// version can't read.
TEST_F(VerifyManagedState, ThePayloadIsCheckedInTheFixedOrder) {
    using Edit = std::function<void(json&)>;
    const std::string refused = "managed state refused: ";
    // Each edit works on a fresh payload() and the expected text is the whole message. Accepted
    // cases sit next to refused ones to mark the limits: issued_at 00:05:00 is 300 seconds ahead
    // of kNow and passes, 00:05:01 is 301 and doesn't. A state past its expires_at is still
    // accepted here. The request_url is checked with "x" in place of {digest}, which is why that
    // message quotes "/req/x".
    const struct {
        const char* name;
        Edit edit;
        std::string expected;
    } cases[] = {
        {"version 2", [](json& s) { s["format_version"] = 2; },
         refused + "format version 2 isn't supported (this Plumewise reads 1); update Plumewise"},
        {"version 0 with a bad allowed",
         [](json& s) {
             // Two faults at once: the unsupported version is reported and the bad allowed word
             // isn't, so the version is judged first.
             s["format_version"] = 0;
             s["allowed"] = "some";
         },
         refused + "format version 0 isn't supported (this Plumewise reads 1); update Plumewise"},
        {"version as text", [](json& s) { s["format_version"] = "1"; },
         refused + "no format_version: invalid type: string \"1\", expected an unsigned 32-bit integer"},
        {"negative version", [](json& s) { s["format_version"] = -1; },
         refused + "no format_version: invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {"no version", [](json& s) { s.erase("format_version"); },
         refused + "no format_version: missing field `format_version`"},
        {"unknown allowed word", [](json& s) { s["allowed"] = "some"; },
         refused + "malformed: unknown variant `some`, expected `listed` or `any`"},
        {"bad timestamp", [](json& s) { s["expires_at"] = "2026-02-01"; },
         refused + "malformed: invalid value: string \"2026-02-01\", expected an RFC 3339 timestamp (premature end of "
                   "input)"},
        {"scoped skill id",
         [](json& s) {
             // The outer braces make an array and the inner pairs make one object. Dropping a
             // level would turn the skill list into a single object.
             s["skills"] = {
                 {{"id", "team/skill-a"}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}}};
         },
         refused + "skill id \"team/skill-a\" isn't one safe path component"},
        {"empty skill id",
         [](json& s) {
             s["skills"] = {{{"id", ""}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}}};
         },
         refused + "skill id \"\" isn't one safe path component"},
        {"two skills a",
         [](json& s) {
             // The digests and artifacts differ, so the shared id alone is the clash.
             s["skills"] = {{{"id", "a"}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}},
                            {{"id", "a"}, {"digest", digest('b')}, {"artifact", "https://example.com/b.zip"}}};
         },
         refused + "two skills share the id \"a\""},
        {"upper-case hex",
         [](json& s) {
             // Prefix and length are right, leaving the letter case as the only fault.
             s["skills"] = {{{"id", "a"},
                             {"digest", "sha256-tree-v2:" + std::string(64, 'A')},
                             {"artifact", "https://example.com/a.zip"}}};
         },
         refused + "\"sha256-tree-v2:" + std::string(64, 'A') +
             "\" isn't a content digest in the current form (sha256-tree-v2)"},
        {"bare digest", [](json& s) { s["also_allowed"] = {std::string(64, 'a')}; },
         refused + "\"" + std::string(64, 'a') + "\" isn't a content digest in the current form (sha256-tree-v2)"},
        {"relative artifact under a URL source",
         [](json& s) {
             // The same artifact is accepted for a file source, as
             // ArtifactsOfAFileSourceMayBePathsButNotEmpty shows.
             s["skills"] = {{{"id", "a"}, {"digest", digest('a')}, {"artifact", "a.zip"}}};
         },
         refused + "the artifact of \"a\" \"a.zip\" isn't an https:// URL"},
        {"blocked and allowed",
         [](json& s) {
             // A braced list holding one string becomes an array of one element, not a plain
             // string.
             s["also_allowed"] = {digest('b')};
             s["blocked"] = {{{"digest", digest('b')}}};
         },
         refused + digest('b') + " is blocked and also listed in skills or also_allowed"},
        {"blocked and deployed",
         [](json& s) {
             s["skills"] = {{{"id", "a"}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}}};
             // The null message gets through parsing, so the conflict with the skill's digest is
             // what's reported.
             s["blocked"] = {{{"digest", digest('a')}, {"message", nullptr}}};
         },
         refused + digest('a') + " is blocked and also listed in skills or also_allowed"},
        {"http report_url", [](json& s) { s["report_url"] = "http://example.com/report"; },
         refused + "report_url \"http://example.com/report\" isn't an https:// URL"},
        {"{digest} twice", [](json& s) { s["request_url"] = "https://example.com/{digest}/{digest}"; },
         refused + "request_url must contain {digest} exactly once"},
        {"no {digest}", [](json& s) { s["request_url"] = "https://example.com/req"; },
         refused + "request_url must contain {digest} exactly once"},
        {"http request_url", [](json& s) { s["request_url"] = "http://example.com/req/{digest}"; },
         refused + "request_url \"http://example.com/req/x\" isn't an https:// URL"},
        {"editable Refused", [](json& s) { s["editable"] = "Refused"; },
         refused + "editable is \"Refused\"; it must be \"blocked-only\" or \"refused\""},
        {"another source", [](json& s) { s["source"] = "https://example.org/"; },
         refused +
             "it was issued for the source \"https://example.org/\", not the configured \"https://example.com/\""},
        {"source in other case without slash", [](json& s) { s["source"] = "https://Example.COM"; }, "(accepted)"},
        {"far ahead", [](json& s) { s["issued_at"] = "2026-01-01T00:05:01Z"; },
         refused + "it was issued at 2026-01-01 00:05:01 UTC, more than five minutes ahead of this machine's clock "
                   "(2026-01-01 00:00:00 UTC)"},
        {"exactly five minutes ahead", [](json& s) { s["issued_at"] = "2026-01-01T00:05:00Z"; }, "(accepted)"},
        {"expired", [](json& s) { s["expires_at"] = "2025-06-01T00:00:00Z"; }, "(accepted)"},
        {"nulls for the optional members",
         [](json& s) {
             // Null counts as leaving the member out, for the list as well as for the single
             // values.
             s["report_url"] = nullptr;
             s["editable"] = nullptr;
             s["request_url"] = nullptr;
             s["skills"] = nullptr;
         },
         "(accepted)"},
        {"every member valid",
         [](json& s) {
             // The extra key in the skill and the unknown member further down are accepted, so
             // members can be added without a new format version. The three digests a, b and c
             // differ, because a blocked digest that is also listed would be refused.
             s["skills"] = {
                 {{"id", "a"}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}, {"extra", 1}}};
             s["also_allowed"] = {digest('b')};
             s["blocked"] = {{{"digest", digest('c')}, {"message", "no"}}};
             s["report_url"] = "https://example.com/report";
             s["exclusive_targets"] = true;
             s["editable"] = "refused";
             s["request_url"] = "https://example.com/req/{digest}";
             s["unknown"] = {1, 2};
         },
         "(accepted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json state = payload();
        // The edit comes before signing; changing the state afterwards would only ever test the
        // signature.
        c.edit(state);
        EXPECT_EQ(signed_outcome(state), c.expected);
    }
}

// A JSON object in memory can't hold a key twice, so these payloads are made by editing text.
TEST_F(VerifyManagedState, AMemberGivenTwiceIsMalformedUnlessItIsTheVersion) {
    const std::string body = payload().dump();
    // with_member cuts the last character without looking at it, so it has to be the closing
    // brace.
    ASSERT_EQ(body.back(), '}');
    // Splices a member in before the closing brace and signs the result: {"a":1} with "b":2
    // becomes {"a":1,"b":2}.
    const auto with_member = [&](const std::string& member) {
        return outcome(first_->envelope(body.substr(0, body.size() - 1) + "," + member + "}", "k1"), url_settings());
    };
    const std::string refused = "managed state refused: ";
    EXPECT_EQ(with_member("\"issued_at\":\"2026-01-01T00:00:00Z\""), refused + "malformed: duplicate field `issued_at`");
    // payload() has no blocked member, so the only repeated key is the digest inside the entry;
    // nested objects are held to the same rule.
    EXPECT_EQ(with_member("\"blocked\":[{\"digest\":\"" + digest('a') + "\",\"digest\":\"" + digest('a') + "\"}]"),
              refused + "malformed: duplicate field `digest`");
    // Both values are 1, yet the repetition is refused, and under the version's own wording rather
    // than as "malformed".
    EXPECT_EQ(with_member("\"format_version\":1"), refused + "no format_version: duplicate field `format_version`");
    // Another version still gets the version message, whatever else is given twice.
    EXPECT_EQ(outcome(first_->envelope("{\"format_version\":2,\"subject\":\"a\",\"subject\":\"b\"}", "k1"), url_settings()),
              refused + "format version 2 isn't supported (this Plumewise reads 1); update Plumewise");
}

TEST_F(VerifyManagedState, ArtifactsOfAFileSourceMayBePathsButNotEmpty) {
    const ManagedSettings file = settings_for({std::filesystem::path("/srv/managed/state.dsse")});
    // The default source ends in a slash that the configured path lacks. The accepted case below
    // relies on the two being treated as equal.
    const auto with_artifact = [](const std::string& artifact, const std::string& source = "/srv/managed/state.dsse/") {
        json state = payload();
        state["source"] = source;
        state["skills"] = {{{"id", "a"}, {"digest", digest('a')}, {"artifact", artifact}}};
        return state;
    };
    EXPECT_EQ(signed_outcome(with_artifact("a.zip"), file), "(accepted)");
    EXPECT_EQ(signed_outcome(with_artifact(""), file), "managed state refused: the artifact of \"a\" is empty");
    EXPECT_EQ(signed_outcome(with_artifact("http://h/a.zip"), file),
              "managed state refused: the artifact of \"a\" \"http://h/a.zip\" isn't an https:// URL");
    EXPECT_EQ(signed_outcome(with_artifact("a.zip", "/elsewhere/state.dsse"), file),
              "managed state refused: it was issued for the source \"/elsewhere/state.dsse\", not the configured "
              "\"/srv/managed/state.dsse\"");
}

// Passes in what was accepted before, which the state must agree with: the same subject, and an
// issued_at no earlier than the highest one seen.
TEST_F(VerifyManagedState, TheStateIsBoundToTheSubjectAndTheHighestIssuedAt) {
    json other = payload();
    other["subject"] = "team-b";
    EXPECT_EQ(signed_outcome(other, url_settings(), {.subject = "team-a"}),
              "managed state refused: it was issued for the subject \"team-b\", not \"team-a\"; run `plumewise managed "
              "enroll` again to follow another subject");
    // With no subject on record, the same team-b state is accepted.
    EXPECT_EQ(signed_outcome(other, url_settings(), {}), "(accepted)");

    // The recorded time equals the payload's, so the next check shows that the bound is inclusive
    // and an unchanged state can be verified again.
    const AcceptanceRecord accepted{.subject = "team-a", .highest_issued_at = at("2026-01-01T00:00:00Z")};
    EXPECT_EQ(signed_outcome(payload(), url_settings(), accepted), "(accepted)");
    json earlier = payload();
    // One second before the recorded time, the smallest step back that whole seconds can express.
    earlier["issued_at"] = "2025-12-31T23:59:59Z";
    EXPECT_EQ(signed_outcome(earlier, url_settings(), accepted),
              "managed state refused: it was issued at 2025-12-31 23:59:59 UTC, before the state already accepted "
              "(2026-01-01 00:00:00 UTC)");
}

TEST_F(VerifyManagedState, TheAcceptedPayloadIsReadWhole) {
    json state = payload();
    // An offset of -02:00 puts this at 22:00:00.5 UTC. It checks that both the offset and the
    // fraction survive parsing.
    state["issued_at"] = "2025-12-31T20:00:00.5-02:00";
    state["skills"] = {{{"id", "a"}, {"digest", digest('a')}, {"artifact", "https://example.com/a.zip"}}};
    state["blocked"] = {{{"digest", digest('c')}}};
    state["allowed"] = "any";
    const ManagedResult<ManagedState> result =
        verify_managed_state(first_->envelope(state.dump(), "k1"), url_settings(), {}, kNow);
    // Stops the test here on a refusal, since the lines below read the result's value.
    ASSERT_TRUE(result.ok()) << result.error().what();
    const ManagedState& accepted = result.value();
    EXPECT_EQ(accepted.issued_at, at("2025-12-31T22:00:00.5Z"));
    EXPECT_EQ(accepted.skills, (std::vector<StateSkill>{{"a", digest('a'), "https://example.com/a.zip"}}));
    // The entry has no message, which is read as nullopt.
    EXPECT_EQ(accepted.blocked, (std::vector<BlockedDigest>{{digest('c'), std::nullopt}}));
    EXPECT_EQ(accepted.allowed, Allowed::Any);
    // payload() doesn't set editable, so this is the policy that applies by default.
    EXPECT_EQ(accepted.editable_policy(), EditablePolicy::BlockedOnly);
}

TEST(DsseSignedBytes, ArePrefixedWithTypeAndLengths) {
    // 44 is the byte length of the payload type and 2 that of "{}". With the lengths included, the
    // same bytes can't be split into a different type and payload.
    EXPECT_EQ(dsse_signed_bytes(kManagedStatePayloadType, "{}"),
              "DSSEv1 44 application/vnd.plumewise.managed-state+json 2 {}");
}

// A request link is given only if its scheme, host and port match those of the URL the state came
// from.
TEST(ManagedLinks, RequestLinksOnlyOnTheSourcesOrigin) {
    const ManagedSource url{*foundation::http::parse_web_url("https://example.com/state")};
    const ManagedSource file{std::filesystem::path("/srv/state.dsse")};
    ManagedState state;
    state.request_url = "https://example.com/req/{digest}";
    // The colon in the digest is percent-encoded as %3A when it replaces {digest}.
    EXPECT_EQ(request_link_for_digest(state, url, "sha256-tree-v2:ab"), "https://example.com/req/sha256-tree-v2%3Aab");
    // A file source has no web origin to match, so there is no link.
    EXPECT_EQ(request_link_for_digest(state, file, "sha256-tree-v2:ab"), std::nullopt);
    state.request_url = "https://other.example/req/{digest}";
    EXPECT_EQ(request_link_for_digest(state, url, "sha256-tree-v2:ab"), std::nullopt);
    // The host is the same, but port 8443 differs from the 443 that https implies.
    state.request_url = "https://example.com:8443/req/{digest}";
    EXPECT_EQ(request_link_for_digest(state, url, "d"), std::nullopt);
    state.request_url.reset();
    EXPECT_EQ(request_link_for_digest(state, url, "d"), std::nullopt);

    // Host names ignore case, and a written :443 equals the https default.
    EXPECT_TRUE(is_on_source_origin(url, "https://EXAMPLE.com:443/report"));
    EXPECT_FALSE(is_on_source_origin(url, "http://example.com/report"));
    EXPECT_FALSE(is_on_source_origin(file, "https://example.com/report"));
    // File sources are compared as paths: a trailing or doubled slash makes no difference, a
    // further component does.
    EXPECT_TRUE(source_matches(file, "/srv/state.dsse/"));
    EXPECT_TRUE(source_matches(file, "/srv//state.dsse"));
    EXPECT_FALSE(source_matches(file, "/srv/state.dsse/x"));
    // Text that can't be parsed as a URL is a plain mismatch, not an error.
    EXPECT_FALSE(source_matches(url, "not a url"));
    EXPECT_EQ(source_display(url), "https://example.com/state");
    EXPECT_EQ(source_display(ManagedSource{std::filesystem::path("/srv/\xff")}), "");
}

}  // namespace
}  // namespace plumewise::core::managed
