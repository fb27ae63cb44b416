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
        dir_.write(".plumewise.lock", content);
        const timespec when{.tv_sec = std::time(nullptr) - age_seconds, .tv_nsec = 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, lock().c_str(), times, 0), 0);
    }

    std::string refusal(FileOps& ops = system_file_ops()) {
        try {
            acquire_update_lock(dir_.path(), "plumewise", ops);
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
        UpdateLock held = acquire_update_lock(dir_.path(), "plumewise");
        EXPECT_EQ(held.path(), lock());
        EXPECT_EQ(testing::read_file(lock()), std::to_string(::getpid()) + "\n");
        EXPECT_EQ(refusal(), locked());
    }
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(UpdateLockTest, OnlyAnOldLockOfAProcessThatEndedIsTakenOver) {
    const struct {
        long age;
        bool live;
        bool taken;
    } cases[] = {{899, false, false}, {901, false, true}, {901, true, false}, {-100, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + (c.live ? " live" : " dead"));
        leave_lock(std::to_string(c.live ? ::getpid() : dead_pid()) + "\n", c.age);
        EXPECT_EQ(refusal(), c.taken ? "taken" : locked());
        fs::remove(lock());
    }
    leave_lock("not a process id", 901);
    EXPECT_EQ(refusal(), "taken");
}

TEST_F(UpdateLockTest, AStaleLockThatCannotBeDeletedRefuses) {
    leave_lock(std::to_string(dead_pid()) + "\n", 901);
    test::FaultyFileOps ops;
    ops.undeletable.insert(lock());
    EXPECT_EQ(refusal(ops), locked());
}

TEST_F(UpdateLockTest, ALockHeldByAnotherProcessRefuses) {
    testing::Pipe taken;
    testing::Pipe done;
    const pid_t child = testing::fork_child([&] {
        taken.close_read();
        done.close_write();
        UpdateLock held = acquire_update_lock(dir_.path(), "plumewise");
        taken.send('y');
        done.receive();
        return 0;
    });
    taken.close_write();
    done.close_read();
    ASSERT_EQ(taken.receive(), 'y');
    EXPECT_EQ(refusal(), locked());
    done.close_write();
    EXPECT_EQ(WEXITSTATUS(testing::wait_for(child)), 0);
    EXPECT_EQ(refusal(), "taken");
}

TEST_F(UpdateLockTest, ABinDirThatIsAFileCannotHoldTheLock) {
    const fs::path file = dir_.write("bin", "");
    try {
        acquire_update_lock(file, "plumewise");
        FAIL() << "taken";
    } catch (const SelfInstallError& error) {
        EXPECT_EQ(error.code(), "SI006");
        EXPECT_EQ(std::string(error.what()),
                  "cannot create the update lock " + (file / ".plumewise.lock").string() + ": Not a directory");
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
