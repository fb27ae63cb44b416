/*
 * Tests whether a skill may be added or changed under a managed state, judged by the exact refusal
 * text. gate_change_refusal gives the verdict, and record_refusal gives one too but can also keep
 * the refused digest in a file in the data folder. The tests go from the outcome of loading the
 * state, through the rules of a usable state, to which refusals reach the disk.
 */
#include "plumewise/core/managed/change_refusal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "managed_home.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::digest;

// An allowed change comes back as an empty optional, so it gets a text of its own and both
// outcomes fit one table column.
std::string refusal_text(const std::optional<ServiceError>& refusal) {
    return refusal ? refusal->what() : "(allowed)";
}

// The kind of source matters below: the request link, the refusal of editable skills and the
// keeping of refusals are expected with the URL source and not with the file source.
const ManagedSource kUrl{*foundation::http::parse_web_url("https://example.com/state")};
const ManagedSource kFile{fs::path("/srv/state.dsse")};

// `expired` is set by the caller, not worked out from the date. The quarter second in the date is
// there to show up as .250 in the expiry message.
LoadedState usable(ManagedState state, const ManagedSource& source = kUrl, bool expired = false) {
    return LoadedState{.expired = expired, .expires_at = time::parse_rfc3339("2026-01-02T00:00:00.250Z"),
                       .state = std::move(state), .source = source};
}

// The digests split into groups the tables rely on: a is deployed, b also allowed, c blocked with
// a message and d blocked without one. The tests use e as a digest that appears in no list.
ManagedState listed_state() {
    ManagedState state;
    state.skills = {{"deployed", digest('a'), "https://example.com/a.zip"}};
    state.also_allowed = {digest('b')};
    state.blocked = {{digest('c'), "not approved"}, {digest('d'), std::nullopt}};
    state.request_url = "https://example.com/req/{digest}";
    return state;
}

TEST(ChangeRefusal, TheContextDecidesBeforeTheState) {
    const SkillChange change{.skill_id = "x", .content_digest = digest('c')};
    // For a missing state the flag decides: false lets the change through, true demands a valid
    // state. The expired row uses an empty state that blocks nothing, so its refusal can come from
    // the expiry alone.
    const struct {
        ManagedLoad context;
        std::string text;
    } cases[] = {
        {NotManaged{}, "(allowed)"},
        {NoValidState{"no state yet", false}, "(allowed)"},
        {SettingsUnusable{"bad key"}, "Validation error: the managed settings can't be used: bad key"},
        {NoValidState{"not enrolled", true},
         "Validation error: a valid managed state is required to change skills: not enrolled"},
        {usable(ManagedState{}, kUrl, true),
         "Validation error: the managed state expired at 2026-01-02 00:00:00.250 UTC, so skills can't be added or "
         "changed; run `plumewise managed apply`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_text(gate_change_refusal(c.context, change)), c.text);
        // Recording must not alter the verdict, even when the data folder does not exist.
        EXPECT_EQ(refusal_text(record_refusal(c.context, change, "/nonexistent/data")), c.text);
    }
    const SharedManagedLoad passed = std::make_shared<const ManagedLoad>(NotManaged{});
    // Comparing shared pointers compares addresses, so this proves that a context already loaded
    // is handed back itself and not loaded again or copied.
    EXPECT_EQ(managed_context_get_or_load(passed), passed);
}

TEST(ChangeRefusal, AUsableStateJudgesEditablePolicyDigestBlockedAndAllowed) {
    const testing::ScratchDir dir;
    const fs::path folder = dir.write("skill/SKILL.md", "# skill\n").parent_path();
    // The expected digest is computed from the folder just written, so the "folder digested" row
    // checks that a change without a digest is judged by its folder's content.
    const std::string folder_digest = model::content_digest_v2(folder);
    ManagedState refusing = listed_state();
    refusing.editable = "refused";
    // This copy keeps the refusal of editable skills, so the "editable under any" row shows that
    // Allowed::Any outweighs it. The blocked list still applies under Any, as the rows for c and d
    // show.
    ManagedState any = refusing;
    any.allowed = Allowed::Any;
    ManagedState off_origin = listed_state();
    // The link now points to another host than the state's source, and the refusal is expected to
    // leave it out.
    off_origin.request_url = "https://other.example/req/{digest}";

    // In the request link the digest is percent-encoded, so the colon after sha256-tree-v2 turns
    // into %3A. That prefix with its colon is 15 characters long, which is why substr(15) leaves
    // the bare hex digits.
    const struct {
        const char* name;
        ManagedState state;
        ManagedSource source;
        SkillChange change;
        std::string text;
    } cases[] = {
        {"deployed", listed_state(), kUrl, {.skill_id = "x", .content_digest = digest('a')}, "(allowed)"},
        {"also allowed", listed_state(), kUrl, {.skill_id = "x", .content_digest = digest('b')}, "(allowed)"},
        {"blocked with message", listed_state(), kUrl, {.skill_id = "x", .content_digest = digest('c')},
         "Validation error: x (" + digest('c') + ") is blocked by the managed state: not approved"},
        {"blocked without message", any, kUrl, {.skill_id = "x", .content_digest = digest('d')},
         "Validation error: x (" + digest('d') + ") is blocked by the managed state"},
        {"not allowed, with the link", listed_state(), kUrl, {.skill_id = "x", .content_digest = digest('e')},
         "Validation error: x (" + digest('e') + ") isn't allowed by the managed state; request it at "
         "https://example.com/req/sha256-tree-v2%3A" + std::string(64, 'e')},
        {"not allowed, link off origin", off_origin, kUrl, {.skill_id = "x", .content_digest = digest('e')},
         "Validation error: x (" + digest('e') + ") isn't allowed by the managed state"},
        {"not allowed, file source", listed_state(), kFile, {.skill_id = "x", .content_digest = digest('e')},
         "Validation error: x (" + digest('e') + ") isn't allowed by the managed state"},
        {"folder digested", listed_state(), kUrl, {.skill_id = "x", .skill_dir = folder},
         "Validation error: x (" + folder_digest + ") isn't allowed by the managed state; request it at "
         "https://example.com/req/sha256-tree-v2%3A" + folder_digest.substr(15)},
        {"no digest, no folder", listed_state(), kUrl, {.skill_id = "x"},
         "Validation error: x has no content digest to check against the managed state"},
        {"folder missing", listed_state(), kUrl, {.skill_id = "x", .skill_dir = dir.path() / "missing"},
         "Validation error: IO error: No such file or directory"},
        {"editable refused", refusing, kUrl, {.skill_id = "x", .content_digest = digest('a'), .editable = true},
         "Validation error: x is an editable local skill, and the managed state refuses those"},
        {"editable blocked-only", listed_state(), kUrl, {.skill_id = "x", .content_digest = digest('e'), .editable = true},
         "(allowed)"},
        {"editable refused under a file source", refusing, kFile,
         {.skill_id = "x", .content_digest = digest('e'), .editable = true}, "(allowed)"},
        {"editable under any", any, kUrl, {.skill_id = "x", .content_digest = digest('e'), .editable = true}, "(allowed)"},
        {"editable and blocked under any", any, kUrl, {.skill_id = "x", .content_digest = digest('c'), .editable = true},
         "Validation error: x (" + digest('c') + ") is blocked by the managed state: not approved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_text(gate_change_refusal(usable(c.state, c.source), c.change)), c.text);
    }
}

TEST(ChangeRefusal, OnlyAUrlSourcesRefusalsOfEnrolledUsersAreKept) {
    const testing::ScratchDir dir;
    const fs::path data = dir.path() / "data";
    const SkillChange blocked{.skill_id = "x", .content_digest = digest('c')};
    const SkillChange unlisted{.skill_id = "x", .content_digest = digest('e')};
    const SkillChange digestless{.skill_id = "x"};
    // The file is read afresh on each call, so the check sees what was really written.
    const auto kept = [&] { return read_refusals(refusals_json_path(data)).entries; };

    // The command name is set apart from the refusal calls and stays in force until it is set
    // again, so it has to come before the refusals that should carry it.
    set_gate_command_name("skill add");
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state()), blocked, data)), "(allowed)");
    EXPECT_FALSE(fs::exists(refusals_json_path(data))) << "not enrolled";

    // From here on the user is enrolled, so the three refusals that follow leave no file for
    // reasons of their own. Each is still returned to the caller; not keeping a refusal doesn't
    // allow the change.
    serialize_enrollment(enrollment_json_path(data), {.source = "s", .machine_id = "m"});
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state(), kFile), blocked, data)), "(allowed)");
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state(), kUrl, true), blocked, data)), "(allowed)");
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state()), digestless, data)), "(allowed)");
    EXPECT_FALSE(fs::exists(refusals_json_path(data))) << "file source, expired state, no digest";

    EXPECT_NE(refusal_text(record_refusal(usable(listed_state()), blocked, data)), "(allowed)");
    // The same refusal a second time must not add an entry: the final list holds digest c once.
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state()), blocked, data)), "(allowed)");
    // With the name cleared, the next refusal is kept under "unknown".
    set_gate_command_name("");
    EXPECT_NE(refusal_text(record_refusal(usable(listed_state()), unlisted, data)), "(allowed)");
    EXPECT_EQ(kept(), (std::vector<Refusal>{{digest('c'), "skill add"}, {digest('e'), "unknown"}}));
}

}  // namespace
}  // namespace plumewise::core::managed
