// Eight `skill add` processes started at the same moment on one project. The writer lease never
// waits, so each either succeeds or is refused with one of the two retry texts; whatever it
// reports must be what the project holds afterwards, and retrying the refused ones loses none.
// PLUMEWISE_CONCURRENCY_ROUNDS sets how many fresh projects are raced (2 by default).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "plumewise_run.hpp"
#include "project_state_checks.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

using testing::ProgramResult;

// Sets both the number of skill sources in a project and the size of the first wave.
constexpr int kWriters = 8;
// An upper limit, so that a writer refused again and again fails the test instead of looping
// forever.
constexpr int kRetryRounds = 40;

// The first text is searched for anywhere, as what follows its bracket is left open. The second
// has to end the output. Any other failure is not a refusal and fails the test.
bool is_refusal(const ProgramResult& result) {
    return result.err.find("Another Plumewise writer is changing managed state (") != std::string::npos ||
           result.err.ends_with("changed after planning; retry the operation\n");
}

// Unset gives 2. atoi returns 0 for text that is not a number, and the lower limit of 1 then
// applies, so "abc", "0" and "-3" all give one round.
int rounds_asked() {
    const char* rounds = std::getenv("PLUMEWISE_CONCURRENCY_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 2;
}

class ConcurrentWritersTest : public ::testing::Test {
protected:
    fs::path project() const { return home_.home() / "proj"; }

    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = project() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    // Deletes the previous round's project first, so records left from it cannot pass for this
    // round's. The home around it is kept.
    void make_project() const {
        fs::remove_all(project());
        write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        for (int i = 0; i < kWriters; ++i) write(id(i) + "-src/SKILL.md", skill_md(id(i)));
        fs::create_directories(skills_folder(project()));
    }

    static std::string id(int writer) { return "skill-" + std::to_string(writer); }

    // Starts one `skill add` per writer, all released at once, and collects their results.
    std::vector<ProgramResult> add_together(const std::vector<int>& writers) const {
        // Sized before any thread starts. Each thread writes only its own slot, so no lock is
        // needed.
        std::vector<ProgramResult> results(writers.size());
        // Counts exactly the writers of this wave: with three of them, none starts its process
        // until all three threads have arrived.
        std::latch start(static_cast<std::ptrdiff_t>(writers.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            // The index is captured by value because the loop goes on changing it. The references
            // stay valid because all threads are joined before the function returns.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = run_plumewise(home_, {"skill", "add", "./" + id(writers[i]) + "-src", "--no-reindex"}, project());
            });
        }
        for (std::thread& thread : threads) thread.join();
        return results;
    }

    testing::ScratchHome home_;
};

TEST_F(ConcurrentWritersTest, EachWriterSucceedsOrIsRefusedAndRetriesRecordEverySkill) {
    for (int round = 0; round < rounds_asked(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        make_project();
        std::vector<int> pending;
        for (int i = 0; i < kWriters; ++i) pending.push_back(i);

        // Each pass starts only the writers refused in the one before. If 3 of 8 are refused, the
        // next wave has 3.
        for (int attempt = 0; !pending.empty() && attempt < kRetryRounds; ++attempt) {
            const std::vector<ProgramResult> results = add_together(pending);
            // Checked after each wave, whatever its results, since even a refused writer must
            // leave files that can be read.
            ASSERT_EQ(unreadable_state(project()), "");
            std::vector<int> refused;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                const std::string skill = id(pending[i]);
                SCOPED_TRACE(skill + " (attempt " + std::to_string(attempt) + "): " + results[i].err);
                const SkillRecords records = skill_records(project(), skill);
                // A writer that reports success must be declared, locked and placed. A refused one
                // must have none of the three, so half-finished work fails in either case.
                if (results[i].exit_code == 0) {
                    EXPECT_TRUE(records.all()) << "declared " << records.declared << ", locked " << records.locked
                                               << ", placed " << records.placed;
                } else {
                    EXPECT_TRUE(is_refusal(results[i])) << "exit " << results[i].exit_code;
                    EXPECT_TRUE(records.none()) << "declared " << records.declared << ", locked " << records.locked
                                                << ", placed " << records.placed;
                    refused.push_back(pending[i]);
                }
            }
            // EXPECT checks do not stop the test, so without this a broken state would be carried
            // into further waves.
            if (::testing::Test::HasFailure()) return;
            pending = refused;
        }
        EXPECT_TRUE(pending.empty()) << pending.size() << " writers still refused after " << kRetryRounds << " rounds";
        // Looks at every skill again at the end, because a later writer could have overwritten the
        // record of one that succeeded earlier.
        for (int i = 0; i < kWriters; ++i) EXPECT_TRUE(skill_records(project(), id(i)).all()) << id(i);
        // Once all writers are done, nothing of their work in progress may remain in the project.
        EXPECT_EQ(recovery_markers(project()), std::vector<fs::path>{});
        EXPECT_EQ(leftovers(project()), std::vector<std::string>{});
        EXPECT_EQ(unreadable_state(project()), "");
    }
}

}  // namespace
}  // namespace plumewise::e2e
