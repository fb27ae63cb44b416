/*
 * Checks the files kept in the managed data folder: where they lie, how the enrolment is read and
 * written, and how refusals are collected. keep_refusal is the centre of the later tests: under a
 * lock file it reads the list, adds an entry and writes the list back, kept sorted and free of
 * duplicates. Two tests fork real processes to show that this lock holds between processes, using
 * pipes to fix the order of events.
 */
#include "tree_digest.hpp"
#include "plumewise/core/managed/managed_store.hpp"

#include <sys/wait.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/files/lock_file.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

using test::digest;

TEST(ManagedStore, TheDataFolderIsTheLocalDataFolderAndPathsTouchNothing) {
    foundation::platform::EnvironmentSnapshot environment;
    // The path functions only put names together, so a /data folder need not exist for this test.
    environment.variables = {{"XDG_DATA_HOME", "/data"}};
    const fs::path data = user_data_folder(environment);
    EXPECT_EQ(data, fs::path("/data/plumewise"));
    EXPECT_EQ(enrollment_json_path(data), fs::path("/data/plumewise/managed/enrollment.json"));
    EXPECT_EQ(refusals_lock_path(data), fs::path("/data/plumewise/managed/refusals.lock"));
    EXPECT_EQ(state_dsse_path(data), fs::path("/data/plumewise/managed/state.dsse"));
    // With no variables at all there is nothing to derive the folder from, and the call throws
    // instead of choosing some default.
    EXPECT_EQ(core::test::service_error_text([] { user_data_folder(foundation::platform::EnvironmentSnapshot{}); }),
              "Configuration error: can't determine this user's data folder");
}

TEST(ManagedStore, EnrolmentsAreReadByTheirRules) {
    // Left without its closing brace so that each case can add its own keys and then close the
    // object.
    const std::string head = R"({"source": "https://example.com/", "machine_id": "m")";
    const struct {
        const char* name;
        std::string text;
        // Success and failure share this column. A damaged file that loads, or a good one that
        // throws, can't match its text. The time in the "all keys" case also shows conversion to
        // UTC: 01:00 at +01:00 comes back as 00:00Z.
        std::string outcome;  // sequence/enrolled_at/subject, or the error
    } cases[] = {
        {"no sequence, no time", head + "}", "0/none/none"},
        {"null time, unknown keys", head + R"(, "enrolled_at": null, "report_sequence": 7, "extra": [1]})",
         "7/none/none"},
        {"all keys",
         head +
             R"(, "enrolled_at": "2026-01-01T01:00:00+01:00", "subject": "team", "highest_issued_at": "2026-01-02T00:00:00Z"})",
         "0/2026-01-01T00:00:00Z/team"},
        {"no machine_id", R"({"source": "s"})", "damaged: missing field `machine_id`"},
        {"not JSON", "{", "damaged: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScratchDir dir;
        const fs::path path = dir.write("enrollment.json", c.text);
        try {
            // Dereferenced at once because the file was just written; an empty optional is the
            // answer only for a file that doesn't exist.
            const Enrollment enrollment = *deserialize_enrollment(path);
            EXPECT_EQ(std::to_string(enrollment.report_sequence) + "/" +
                          (enrollment.enrolled_at ? time::format_rfc3339(*enrollment.enrolled_at) : "none") + "/" +
                          enrollment.acceptance.subject.value_or("none"),
                      c.outcome);
        } catch (const ServiceError& error) {
            // Compared as a prefix, so the JSON parser's own wording may follow "damaged: " in the
            // last case.
            const std::string damaged = "Validation error: " + path.string() + " is ";
            EXPECT_TRUE(std::string(error.what()).starts_with(damaged + c.outcome)) << error.what();
        }
    }
    const testing::ScratchDir dir;
    EXPECT_EQ(deserialize_enrollment(dir.path() / "enrollment.json"), std::nullopt);
}

TEST(ManagedStore, ANewEnrolmentHasFourKeysAndAnAcceptedOneSix) {
    const testing::ScratchDir dir;
    const fs::path path = dir.path() / "managed" / "enrollment.json";
    Enrollment enrollment{.source = "https://example.com/",
                          .machine_id = "0b8f1c9e-6f6d-4c1e-9d3a-2f4b5c6d7e8f",
                          .enrolled_at = time::parse_rfc3339("2026-01-01T00:00:00.250Z")};
    // The parent folder "managed" doesn't exist yet, so writing has to create it. The quarter
    // second in enrolled_at must survive, while an unset subject and highest_issued_at are left
    // out altogether.
    serialize_enrollment(path, enrollment);
    EXPECT_EQ(testing::read_file(path), R"({
  "source": "https://example.com/",
  "machine_id": "0b8f1c9e-6f6d-4c1e-9d3a-2f4b5c6d7e8f",
  "enrolled_at": "2026-01-01T00:00:00.250Z",
  "report_sequence": 0
}
)");
    // An unset enrolled_at is treated differently from the unset acceptance values: its key stays
    // and holds null.
    enrollment.enrolled_at.reset();
    enrollment.report_sequence = 3;
    enrollment.acceptance = {.subject = "team", .highest_issued_at = time::parse_rfc3339("2026-01-02T00:00:00Z")};
    serialize_enrollment(path, enrollment);
    EXPECT_EQ(testing::read_file(path), R"({
  "source": "https://example.com/",
  "machine_id": "0b8f1c9e-6f6d-4c1e-9d3a-2f4b5c6d7e8f",
  "enrolled_at": null,
  "report_sequence": 3,
  "subject": "team",
  "highest_issued_at": "2026-01-02T00:00:00Z"
}
)");
    // Reading the text back must give an equal value, so no field is lost between the two
    // directions.
    EXPECT_EQ(deserialize_enrollment(path), enrollment);
}

TEST(ManagedStore, RefusalsAreKeptOnceAndSorted) {
    const testing::ScratchDir dir;
    const fs::path data = dir.path() / "data";
    // Neither the file nor its folder exists yet, and that reads as an empty list.
    EXPECT_TRUE(read_refusals(refusals_json_path(data)).entries.empty());
    // Added out of order and with one repeat. Five calls leave four entries, because the second
    // 'b' with "skill add" equals the first. Digest 'a' stays twice because its commands differ,
    // and "bundle add" sorts before "skill add" although it came later.
    keep_refusal(data, {digest('c'), "skill add"});
    keep_refusal(data, {digest('b'), "skill add"});
    keep_refusal(data, {digest('a'), "skill add"});
    keep_refusal(data, {digest('a'), "bundle add"});
    keep_refusal(data, {digest('b'), "skill add"});
    EXPECT_EQ(read_refusals(refusals_json_path(data)).entries, (std::vector<Refusal>{{digest('a'), "bundle add"},
                                                                                     {digest('a'), "skill add"},
                                                                                     {digest('b'), "skill add"},
                                                                                     {digest('c'), "skill add"}}));
    EXPECT_TRUE(
        testing::read_file(refusals_json_path(data)).starts_with("{\n  \"entries\": [\n    {\n      \"digest\": "));
    // The lock file remains after use and is separate from the list it guards.
    EXPECT_TRUE(fs::is_regular_file(refusals_lock_path(data)));

    // An object without an entries key is an empty list, not a damaged file.
    dir.write("empty.json", "{}");
    EXPECT_TRUE(read_refusals(dir.path() / "empty.json").entries.empty());
}

TEST(ManagedStore, ADamagedRefusalsFileIsLeftAloneAndTheFailureLogged) {
    const testing::ScratchDir dir;
    const fs::path data = dir.path() / "data";
    // The digest is a number where text is expected, so this is valid JSON that still counts as
    // damaged.
    const fs::path file = dir.write("data/managed/refusals.json", R"({"entries": [{"digest": 1}]})");
    logging::init_logging(false);
    core::test::CapturedStderr captured;
    // Returns normally although nothing could be kept: the failure goes to the log and doesn't
    // stop the caller's command.
    keep_refusal(data, {digest('a'), "skill add"});
    const std::string log = captured.text();
    EXPECT_NE(log.find("couldn't keep the refusal for the managed report: Validation error: " + file.string() +
                       " is damaged: "),
              std::string::npos)
        << log;
    // The bytes must be unchanged. Starting afresh with only the new refusal would wipe out
    // whatever the damaged file still holds.
    EXPECT_EQ(testing::read_file(file), R"({"entries": [{"digest": 1}]})");
}

TEST(ManagedStore, KeepingWaitsForTheLockHeldByAnotherProcess) {
    const testing::ScratchDir dir;
    const fs::path data = dir.path() / "data";
    // Made up front because the child opens the lock file directly instead of going through
    // keep_refusal.
    fs::create_directories(managed_folder(data));
    testing::Pipe held;
    testing::Pipe release;
    // Forked before the keeper thread starts, since a forked child gets a copy of the calling
    // thread only.
    const pid_t child = testing::fork_child([&] {
        held.close_read();
        // The child must drop its own copy of this write end. While any copy is open, the receive
        // below can't see the end of the pipe and would wait forever.
        release.close_write();
        const foundation::files::LockFile lock = foundation::files::LockFile::exclusive(refusals_lock_path(data));
        // Sent only once the lock is held, so the parent's checks can't run too early.
        held.send('l');
        release.receive();
        // Written under the lock: a keeper that didn't wait would lose it or be lost.
        write_refusals(refusals_json_path(data), {{digest('c'), "child"}});
        return 0;
    });
    held.close_write();
    release.close_read();
    ASSERT_EQ(held.receive(), 'l');
    // Confirms that the other process really holds the lock before the keeper starts.
    EXPECT_FALSE(foundation::files::LockFile::try_exclusive(refusals_lock_path(data)).has_value());
    std::thread keeper([&] { keep_refusal(data, {digest('a'), "skill add"}); });
    // Closing the last write end wakes the child, which writes its entry and exits, giving up the
    // lock. The keeper then reads a list that already has 'c' and adds 'a' to it.
    release.close_write();
    keeper.join();
    EXPECT_EQ(testing::wait_for(child), 0);
    EXPECT_EQ(read_refusals(refusals_json_path(data)).entries,
              (std::vector<Refusal>{{digest('a'), "skill add"}, {digest('c'), "child"}}));
}

TEST(ManagedStore, TwoProcessesKeepingAtOnceLoseNothing) {
    const testing::ScratchDir dir;
    const fs::path data = dir.path() / "data";
    testing::Pipe start;
    // Each child waits for the end of the start pipe, so both begin together once the parent
    // closes its write end. Each also closes its inherited copy first, or neither would ever wake.
    const auto keeper = [&](char c) {
        return testing::fork_child([&, c] {
            start.close_write();
            start.receive();
            // The commands are numbered so that none is dropped as a duplicate.
            for (int i = 0; i < 20; ++i) keep_refusal(data, {digest(c), "command " + std::to_string(i)});
            return 0;
        });
    };
    const pid_t first = keeper('a');
    const pid_t second = keeper('b');
    start.close_write();
    EXPECT_EQ(testing::wait_for(first), 0);
    EXPECT_EQ(testing::wait_for(second), 0);
    // Two processes with 20 entries each make 40. If one read the list while the other was between
    // reading and writing, an entry would be overwritten and the count would fall short.
    EXPECT_EQ(read_refusals(refusals_json_path(data)).entries.size(), 40u);
}

}  // namespace
}  // namespace plumewise::core::managed
