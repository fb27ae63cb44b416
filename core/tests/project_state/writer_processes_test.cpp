// Writers in separate processes: the lease's exclusion and what a killed writer leaves behind.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "project_fixture.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using testing::tree_snapshot;
using testing::fork_child;
using testing::Pipe;
using testing::wait_for;

// Sets how many progress steps a change has, and with that the number of points at which the
// writer is killed.
constexpr int kSkillFiles = 12;
using test::kOperation;

enum class Ending { Completes, FailsAndRestores };

class WriterProcessesTest : public ::testing::Test {
protected:
    fs::path root() const { return dir_.path() / "project"; }
    fs::path skills() const { return root() / "skills"; }
    fs::path project_lock() const { return root() / ".plumewise" / "state.lock"; }

    /// The project as a change from "v0" to "v1" finds and leaves it.
    void write_version(const std::string& version) const {
        model::write_file_atomic(root() / "skill-project.toml", version + " manifest");
        model::write_file_atomic(root() / "skills.lock", version + " lock");
        for (int i = 0; i < kSkillFiles; ++i) write_skill_file(i, version);
    }
    void write_skill_file(int i, const std::string& version) const {
        model::write_file_atomic(skills() / "pdf" / ("part-" + std::to_string(i)), version + " part");
    }
    // The keys are paths relative to the root and folders read "<dir>", matching the snapshots
    // these maps are compared with. A change to write_version has to be repeated here.
    static std::map<std::string, std::string> version_state(const std::string& version) {
        std::map<std::string, std::string> state = {{"skill-project.toml", version + " manifest"},
                                                    {"skills.lock", version + " lock"},
                                                    {"skills", "<dir>"},
                                                    {"skills/pdf", "<dir>"}};
        for (int i = 0; i < kSkillFiles; ++i) state["skills/pdf/part-" + std::to_string(i)] = version + " part";
        return state;
    }
    /// The managed state: manifest, lock and skill folder; not the lease's own files.
    std::map<std::string, std::string> managed_state() const {
        std::map<std::string, std::string> state = tree_snapshot(root());
        // Drops the locks, markers and recovery folder in both places, which may differ between
        // runs that end in the same managed state.
        std::erase_if(state, [](const auto& entry) {
            return entry.first.starts_with(".plumewise") || entry.first.starts_with("skills/.plumewise");
        });
        return state;
    }
    std::vector<fs::path> markers_present() const {
        std::vector<fs::path> present;
        for (const fs::path& marker :
             {root() / ".plumewise" / "recovery-required", skills() / ".plumewise-recovery-required"}) {
            if (fs::exists(marker)) present.push_back(marker);
        }
        return present;
    }

    /// A journaled change from v0 to v1 as every writer makes it, one progress byte per step.
    int change_to_v1(const Pipe& progress, Ending ending) const {
        // The order is what the test relies on: lease, then backups, then the first write. A kill
        // before the backups are complete thus finds the old files untouched.
        LeaseHold hold = WriterLease::ensure_for(root(), skills(), kOperation, nullptr);
        progress.send('.');
        // Held in an optional so that the journal can be ended by reset() while the lease is still
        // held.
        std::optional<FileRollback> journal =
            FileRollback::capture(root(), skills(), std::vector<std::string>{"pdf"}, std::nullopt, &hold.lease());
        progress.send('.');
        try {
            model::write_file_atomic(root() / "skill-project.toml", "v1 manifest");
            progress.send('.');
            model::write_file_atomic(root() / "skills.lock", "v1 lock");
            progress.send('.');
            // From here until the last part is written the folder matches neither version, so a
            // kill in between can be mended from the backups alone.
            remove_path_no_follow(skills() / "pdf");
            progress.send('.');
            for (int i = 0; i < kSkillFiles; ++i) {
                // With 12 files this throws at i = 6: parts 0 to 5 are already "v1" and parts 6 to
                // 11 are missing when the undo starts.
                if (ending == Ending::FailsAndRestores && i == kSkillFiles / 2) throw std::runtime_error("failed");
                write_skill_file(i, "v1");
                progress.send('.');
            }
        } catch (const std::runtime_error&) {
            undo_failed_change(std::move(*journal), std::move(hold));
            return 1;
        }
        journal.reset();  // as every writer does: the markers go, then the backups
        std::move(hold).release();
        progress.send('.');
        return 0;
    }

    static bool holds_no_backups(const fs::path& folder) {
        // The existence test comes first because is_empty throws on a missing path.
        return !fs::exists(folder) || fs::is_empty(folder);
    }

    testing::ScratchDir dir_;
};

TEST_F(WriterProcessesTest, KilledWriterLeavesTheOldStateTheNewStateOrMarkersTheNextWriterPutsBack) {
    const std::map<std::string, std::string> before = version_state("v0");
    const std::map<std::string, std::string> after = version_state("v1");
    std::map<std::string, int> outcomes;

    for (const Ending ending : {Ending::Completes, Ending::FailsAndRestores}) {
        // Counts the bytes the child sends: five up to the removal of the folder, then one per
        // part. A completed change gives 5 + 12 + 1 = 18, a failing one 5 + 6 = 11, as the undo
        // sends none.
        const int steps = ending == Ending::Completes ? 5 + kSkillFiles + 1 : 5 + kSkillFiles / 2;
        for (int kill_after = 0; kill_after <= steps; ++kill_after) {
            fs::remove_all(root());
            write_version("v0");
            Pipe progress;
            const pid_t child = fork_child([&] {
                progress.close_read();
                return change_to_v1(progress, ending);
            });
            // Without the parent's copy of the write end, receive() sees the end of the pipe when
            // the child is gone and the loop stops instead of hanging.
            progress.close_write();
            // The child does not wait for the parent, so the kill lands at or after the chosen
            // step. That is why the outcome is sorted below by what is found on disk and not by
            // kill_after.
            for (int step = 0; step < kill_after && progress.receive() != '\0'; ++step) {
            }
            ::kill(child, SIGKILL);
            // Waiting makes sure the child is gone before its files are examined. Until then its
            // pid cannot be reused, so the kill is harmless even if it had already finished.
            wait_for(child);

            const std::vector<fs::path> markers = markers_present();
            std::map<fs::path, std::string> named_backups_text;
            // The texts are read now because the next writer removes the markers when it puts the
            // backups back.
            for (const fs::path& marker : markers) named_backups_text[marker] = testing::read_file(marker);
            const std::string next_writer =
                service_error_text([&] { WriterLease::acquire(root(), skills(), kOperation).release(); });
            // Taken after the next writer has run, so in the marker case this is the restored
            // state, not the one the kill left.
            const std::map<std::string, std::string> state = managed_state();
            SCOPED_TRACE("killed after step " + std::to_string(kill_after));
            if (!markers.empty()) {
                ++outcomes["marker"];
                // The markers stand only once the journal is complete, and name its backups; the
                // next writer puts them back.
                const std::string fixed = recovery_marker_text(kOperation, root(), skills());
                for (const fs::path& marker : markers) {
                    const std::string text = named_backups_text.at(marker);
                    // The comparison stops at the recovery folder, as the name of the backup
                    // folder inside it is not known here.
                    ASSERT_TRUE(text.starts_with(fixed + "recovery = " + project_recovery_folder(root()).string())) << text;
                }
                EXPECT_EQ(next_writer, "(no error)");
                EXPECT_EQ(state, before) << "not put back";
                EXPECT_TRUE(markers_present().empty());
                EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
            } else if (state == before) {
                ++outcomes["old state"];
                // Killed before its first backup or after its last: the folder may stand, empty.
                EXPECT_TRUE(holds_no_backups(project_recovery_folder(root())));
                EXPECT_EQ(next_writer, "(no error)");
            } else {
                ++outcomes["new state"];
                EXPECT_EQ(state, after) << "a half-written change without a marker";
                // A writer that fails and restores must never end in the new state.
                EXPECT_EQ(ending, Ending::Completes);
                EXPECT_EQ(next_writer, "(no error)");
                EXPECT_TRUE(holds_no_backups(project_recovery_folder(root()))) << "a completed change leaves no backups";
            }
        }
    }
    // Timing decides which outcome a kill meets, so these make sure that the branches above were
    // really taken.
    EXPECT_GT(outcomes["marker"], 0);
    EXPECT_GT(outcomes["old state"], 0);
    EXPECT_GT(outcomes["new state"], 0);
}

TEST_F(WriterProcessesTest, ExactlyOneOfTwoRacingWritersWins) {
    const std::string busy =
        "Invalid operation: Another Plumewise writer is changing managed state (" + project_lock().string() + ")";
    for (int round = 0; round < 20; ++round) {
        Pipe start, results, finish;
        const auto contender = [&] {
            // Every copy of a write end has to be closed before receive() can see the end of a
            // pipe, so both children close the ones they inherited.
            start.close_write();
            results.close_read();
            finish.close_write();
            start.receive();  // both go when the test closes its end
            try {
                WriterLease lease = WriterLease::acquire(root(), skills(), kOperation);
                results.send('W');
                finish.receive();  // the winner holds on until the loser has answered
                std::move(lease).release();
            } catch (const ServiceError& error) {
                // 'B' stands for the expected refusal on the project lock; a different service
                // error gives 'E' and fails the comparison.
                results.send(error.what() == busy ? 'B' : 'E');
            }
            return 0;
        };
        const pid_t first = fork_child(contender);
        const pid_t second = fork_child(contender);
        // This starts the race: both children are blocked on the pipe and wake together.
        start.close_write();
        results.close_write();
        // Both answers are collected before finish is closed. If the winner could let go earlier,
        // the loser might acquire after it and the round would give "WW".
        std::string answers = {results.receive(), results.receive()};
        finish.close_write();
        wait_for(first);
        wait_for(second);

        // The answers arrive in either order; sorted, one win and one refusal read "BW".
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ(answers, "BW") << "round " << round;
        EXPECT_TRUE(markers_present().empty());
    }
}

}  // namespace
}  // namespace plumewise::core::project_state
