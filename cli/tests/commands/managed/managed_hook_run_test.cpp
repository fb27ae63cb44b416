/*
 * Drives the session hook entry point, the timer delay and the outcome printer with prepared
 * inputs, and compares their exact results. The fixture keeps its state in a scratch data folder,
 * and its background apply is a counter, so a case can tell whether a hook run started an apply
 * without one really running. Cases write an enrolment, a signed state or a last outcome to disk
 * and then call the hook, which has to take its notice from those files. The delay and printer
 * cases need no files: they pass in bytes or a filled outcome.
 */
#include "commands/managed/managed_hook_run.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/managed/managed_outcome_text.hpp"
#include "commands/managed/managed_timer_wait.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::managed {
namespace {

namespace fs = std::filesystem;
namespace mm = core::managed;
using nlohmann::json;

// An environment over a scratch data folder whose state, enrolment and last apply a case writes.
class HookRun : public ::testing::Test {
protected:
    // The key is pinned under the id "k1", the same id accept() signs with, and the source path
    // here equals the one in the signed payload. Changing one side alone would leave the state not
    // matching the settings.
    HookRun() {
        environment_.data_dir = scratch_.path() / "data";
        environment_.settings.source = mm::ManagedSource{scratch_.path() / "state.dsse"};
        environment_.settings.keys = mm::validate_pinned_keys({{.id = "k1", .public_key = signer_.public_key_base64()}});
        environment_.background_apply = [this] { ++started_; };
    }
    void enroll() const {
        mm::serialize_enrollment(mm::enrollment_json_path(environment_.data_dir), {.source = "s", .machine_id = "m"});
    }
    // Writes a signed state whose expiry is the one thing a case varies. An ofstream creates no
    // folders, so the data folder must exist first; the case that uses this calls enroll() before
    // it. A second call truncates the file and so replaces the earlier state.
    void accept(const std::string& expires_at) const {
        const json payload = {{"format_version", 1}, {"issued_at", "2026-01-01T00:00:00Z"}, {"expires_at", expires_at},
                              {"source", (scratch_.path() / "state.dsse").string()}, {"subject", "team-a"},
                              {"allowed", "listed"}};
        std::ofstream(mm::state_dsse_path(environment_.data_dir)) << signer_.envelope(payload.dump(), "k1");
    }
    void sign_in_needed() const {
        mm::ApplyOutcome outcome = mm::new_apply_outcome();
        outcome.sign_in_needed = true;
        mm::write_last_apply(mm::last_apply_json_path(environment_.data_dir), outcome);
    }
    // Turns an empty result into a visible word, so that a failed comparison shows "nothing was
    // printed" apart from an empty string.
    std::string hook(std::string_view id) const { return run_hook(environment_, id).value_or("(nothing)"); }

    testing::ScratchDir scratch_;
    testing::Ed25519TestSigner signer_;
    ManagedEnvironment environment_;
    int started_ = 0;
};

// Silence alone proves little here, because an ignored id and a started apply both print nothing.
// The counter separates them: it stays 0 for foreign ids, for the bare prefix without an agent and
// for a user who is not enrolled.
TEST_F(HookRun, OnlyOurHookIdsOfAManagedUserDoAnything) {
    for (const std::string_view id : {"plumewise-managed-", "other-claude", "claude"}) {
        EXPECT_EQ(hook(id), "(nothing)") << id;
    }
    EXPECT_EQ(hook("plumewise-managed-claude"), "(nothing)") << "not enrolled";
    EXPECT_EQ(started_, 0);

    environment_.settings.source_from_system = true;
    EXPECT_EQ(hook("plumewise-managed-claude"), "(nothing)");
    EXPECT_EQ(started_, 1) << "a source from the system file enrols on the first apply";

    // Without a source there is nothing to apply from, so the count stays at 1 even though the
    // system flag is still set.
    environment_.settings.source.reset();
    EXPECT_EQ(hook("plumewise-managed-claude"), "(nothing)");
    EXPECT_EQ(started_, 1);
}

// Each agent gets its own shape: a systemMessage object for claude, an additional_context object
// for cursor, plain text for pi. The state files build up through the case, so the order of the
// steps matters.
TEST_F(HookRun, AtMostOneNoticeShapedForTheAgent) {
    enroll();
    const std::string none = "Plumewise: no managed skills have been applied for this user yet. Run `plumewise managed status`.";
    const std::string expired =
        "Plumewise: the managed state has expired, so managed skills aren't updated. Run `plumewise managed status`.";
    const std::string sign_in = "Plumewise: sign-in needed to update managed skills. Run `plumewise managed apply` in a terminal.";
    EXPECT_EQ(hook("plumewise-managed-claude"), json({{"systemMessage", none}}).dump());
    EXPECT_EQ(hook("plumewise-managed-unknown"), "(nothing)") << "no row, no notice";
    accept("2099-01-01T00:00:00Z");
    EXPECT_EQ(hook("plumewise-managed-codex"), "(nothing)") << "nothing to act on";
    accept("2026-01-02T00:00:00Z");
    EXPECT_EQ(hook("plumewise-managed-cursor"), json({{"additional_context", expired}}).dump());
    // The expired state is still on disk at this point, so this also shows that the sign-in notice
    // wins over the expiry notice.
    sign_in_needed();
    EXPECT_EQ(hook("plumewise-managed-pi"), sign_in);
    // The five runs include the unknown agent and the codex run with nothing to report: starting
    // the apply does not depend on having a notice.
    EXPECT_EQ(started_, 5) << "every enrolled run starts the apply";
}

TEST(TimerWait, TheLastEightBytesModulo601) {
    foundation::platform::Uuid uuid;
    EXPECT_EQ(timer_delay(uuid), std::chrono::seconds(0));
    uuid.bytes.fill(0xff);
    // This comes to 156 seconds. Taking all sixteen bytes as one number would give 7, so the case
    // also proves that the first eight are left out.
    EXPECT_EQ(timer_delay(uuid), std::chrono::seconds(0xffffffffffffffffULL % 601));
    std::fill(uuid.bytes.begin(), uuid.bytes.end(), 0);
    uuid.bytes[14] = 0x02;
    uuid.bytes[15] = 0x59;  // 601, big-endian
    EXPECT_EQ(timer_delay(uuid), std::chrono::seconds(0));
    // Byte 14 still holds 0x02, so the value is 0x0258 = 600, the longest delay the modulo allows.
    uuid.bytes[15] = 0x58;
    EXPECT_EQ(timer_delay(uuid), std::chrono::seconds(600));
    std::vector<std::chrono::seconds> slept;
    // Both the id source and the sleep are replaced, so the case records the delay instead of
    // waiting for it. A last byte of 7 gives one sleep of 7 seconds.
    wait_for_timer({.new_uuid = [] {
                        foundation::platform::Uuid u;
                        u.bytes[15] = 7;
                        return u;
                    },
                    .sleep = [&](std::chrono::seconds delay) { slept.push_back(delay); }});
    EXPECT_EQ(slept, std::vector<std::chrono::seconds>{std::chrono::seconds(7)});
}

// Labels are padded to eight characters plus a space, so paths line up; "quarantined" is longer
// and pushes its path to the right. The text has no newline at the end.
TEST(ManagedOutcomeText, LinesInOrderWithAlignedPaths) {
    mm::ApplyOutcome outcome = mm::new_apply_outcome();
    outcome.subject = "team-a";
    outcome.expired = true;
    outcome.targets = {"/h/.claude/skills"};
    outcome.deployed = {{"/h/.claude/skills/a", "a", "d"}};
    outcome.adopted = {{"/h/.claude/skills/b", "b", "d"}};
    outcome.quarantined = {{.former_path = "/h/.claude/skills/c", .reason = mm::QuarantineReason::NotAllowed,
                            .content_path = "/d/quarantine/x-0/content"}};
    outcome.failures = {{"skill-z", "Validation error: bad"}};
    outcome.hooks = {"claude", "codex"};
    outcome.report = mm::ReportDelivery{.sequence = 3, .problem = "fetching the report failed with HTTP 500 Internal Server Error"};
    EXPECT_EQ(print_managed_outcome(outcome),
              "Applied the managed state for team-a (expired: no skills were added, changed or removed).\n"
              "  target   /h/.claude/skills\n"
              "  deployed /h/.claude/skills/a\n"
              "  adopted  /h/.claude/skills/b\n"
              "  quarantined /h/.claude/skills/c (NotAllowed) -> /d/quarantine/x-0/content\n"
              "  failed   skill-z: Validation error: bad\n"
              "  hooks    claude, codex\n"
              "  report   not accepted: fetching the report failed with HTTP 500 Internal Server Error");
    // Empty lists print no lines, except that missing targets get a sentence of their own. An
    // accepted report shows its sequence number, where a refused one shows the problem instead.
    outcome = mm::new_apply_outcome();
    outcome.subject = "team-a";
    outcome.report = mm::ReportDelivery{.sequence = 1, .accepted = true};
    EXPECT_EQ(print_managed_outcome(outcome),
              "Applied the managed state for team-a.\nNo agent targets were found for this user.\n  report   #1 accepted");
}

}  // namespace
}  // namespace plumewise::cli::managed
