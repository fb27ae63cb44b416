/*
 * Tests the update lock, a file in the bin directory that holds the owner's process id. The tests
 * plant lock files with a chosen content and age, or take the lock for real in this process or in
 * a forked child, and then try to acquire it. refusal() reduces an attempt to "taken" or to the
 * error's code and message. Taking the lock also clears the staging folders of dead updates, and
 * that is checked here as well.
 */
#include "plumewise/framework/self_install/update_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "faulty_file_ops.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

// The child must be reaped before its id is used, since an exited but unreaped process still
// counts as existing.
pid_t dead_pid() {
    const pid_t pid = testing::fork_child([] { return 0; });
    testing::wait_for(pid);
    return pid;
}

class UpdateLockTest : public ::testing::Test {
protected:
    fs::path lock() const { return dir_.path() / ".plumewise.lock"; }

    // A lock holding `content`, last written `age_seconds` ago (negative: in the future).
    void leave_lock(const std::string& content, long age_seconds) {
        // The file is written before its time is set, because writing resets the modification time
        // to now. An age of 901 puts it 901 seconds back, and -100 puts it 100 seconds ahead.
        dir_.write(".plumewise.lock", content);
        const timespec when{.tv_sec = std::time(nullptr) - age_seconds, .tv_nsec = 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, lock().c_str(), times, 0), 0);
    }

    // The returned lock is not kept, so it is released at the end of that statement, and "taken"
    // means it could be taken, not that it is still held.
    std::string refusal(FileOps& ops = system_file_ops()) {
        try {
            acquire_update_lock(dir_.path(), "plumewise", foundation::platform::Platform::Linux, ops);
        } catch (const SelfInstallError& error) {
            return std::string(error.code()) + ": " + error.what();
        }
        return "taken";
    }

    std::string locked() const {
        return "SI011: another update is running (lock " + lock().string() + "); if none is, delete the lock file";
    }

    testing::ScratchDir dir_;
};

TEST_F(UpdateLockTest, HoldsThisProcessIdUntilReleased) {
    {
        UpdateLock held = acquire_update_lock(dir_.path(), "plumewise", foundation::platform::Platform::Linux);
        EXPECT_EQ(held.path(), lock());
        EXPECT_EQ(testing::read_file(lock()), std::to_string(::getpid()) + "\n");
        // The owner is this very process, and a second attempt is still refused: the lock cannot
        // be taken twice, even by its holder.
        EXPECT_EQ(refusal(), locked());
    }
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(UpdateLockTest, ALockOfAProcessThatEndedOrAnOldOneNamingNoneIsTakenOver) {
    // A dead owner loses the lock at any age, and a live one keeps it even at 901 seconds. Age
    // decides only when no process id can be read: 899 seconds is refused and 901 is taken. A time
    // in the future does not count as old.
    const struct {
        std::string content;
        long age;
        bool taken;
    } cases[] = {{std::to_string(dead_pid()) + "\n", 0, true},    {std::to_string(dead_pid()) + "\n", 901, true},
                 {std::to_string(dead_pid()) + "\n", -100, true}, {std::to_string(::getpid()) + "\n", 901, false},
                 {"not a process id", 899, false},                {"not a process id", 901, true},
                 {"", -100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.age));
        leave_lock(c.content, c.age);
        EXPECT_EQ(refusal(), c.taken ? "taken" : locked());
        // A refused lock is still on disk and is cleared for the next case; after a taken one the
        // file is already gone, which fs::remove accepts.
        fs::remove(lock());
    }
}

TEST_F(UpdateLockTest, TakingTheLockRemovesWhatDeadUpdatesLeft) {
    const fs::path dead = dir_.path() / (".plumewise-update." + std::to_string(dead_pid()));
    const fs::path running = dir_.path() / (".plumewise-update." + std::to_string(::getpid()));
    fs::create_directories(dead / "sub");
    fs::create_directories(running);
    const UpdateLock held = acquire_update_lock(dir_.path(), "plumewise", foundation::platform::Platform::Linux);
    EXPECT_EQ(held.removed_staging(), std::vector<fs::path>{dead});
    std::vector<std::string> notes;
    note_removed_staging(held, notes);
    EXPECT_EQ(notes, std::vector<std::string>{"removed " + dead.string() + ", left by an update that did not finish"});
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(running));
}

TEST_F(UpdateLockTest, AStaleLockThatCannotBeDeletedRefuses) {
    // Dead owner and old file: this lock would be taken over if it could be deleted. When it
    // cannot, the caller gets the ordinary message that another update is running.
    leave_lock(std::to_string(dead_pid()) + "\n", 901);
    test::FaultyFileOps ops;
    ops.undeletable.insert(lock());
    EXPECT_EQ(refusal(ops), locked());
}

TEST_F(UpdateLockTest, ALockHeldByAnotherProcessRefuses) {
    // `taken` tells the parent that the child holds the lock, and `done` keeps the child alive
    // until the parent has tried it.
    testing::Pipe taken;
    testing::Pipe done;
    const pid_t child = testing::fork_child([&] {
        taken.close_read();
        // The child must close its own copy of the write end, or done.receive() would never see
        // the end of the pipe.
        done.close_write();
        UpdateLock held = acquire_update_lock(dir_.path(), "plumewise", foundation::platform::Platform::Linux);
        taken.send('y');
        done.receive();
        return 0;
    });
    taken.close_write();
    done.close_read();
    ASSERT_EQ(taken.receive(), 'y');
    EXPECT_EQ(refusal(), locked());
    // Nothing is sent; closing the last write end is what wakes the child, which then releases the
    // lock as it returns.
    done.close_write();
    // The lock is tried again only after the child has ended, so the result does not depend on
    // timing.
    EXPECT_EQ(WEXITSTATUS(testing::wait_for(child)), 0);
    EXPECT_EQ(refusal(), "taken");
}

TEST_F(UpdateLockTest, ABinDirThatIsAFileCannotHoldTheLock) {
    const fs::path file = dir_.write("bin", "");
    try {
        acquire_update_lock(file, "plumewise", foundation::platform::Platform::Linux);
        FAIL() << "taken";
    } catch (const SelfInstallError& error) {
        // A lock that cannot be created has a code of its own, distinct from the SI011 of a lock
        // that is held.
        EXPECT_EQ(error.code(), "SI006");
        EXPECT_EQ(std::string(error.what()),
                  "cannot create the update lock " + (file / ".plumewise.lock").string() + ": Not a directory");
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
