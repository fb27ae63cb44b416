/*
 * Forks a child that moves to its own process group and takes a misleading command name, then
 * checks the child's entry in the process table. One pipe tells the parent that the child is set
 * up, the other keeps the child alive until the table is read.
 */
#include "process/process_table.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/forked_child.hpp"

namespace plumewise::foundation::process {
namespace {

// The command name may hold blanks, digits and parentheses; the fields after it must not shift.
TEST(ProcessTable, ReadsParentAndGroupPastAnyCommandName) {
    testing::Pipe ready;
    testing::Pipe release;
    const pid_t child = testing::fork_child([&] {
        // If the child kept its own copy of this write end, the parent's close could not end the
        // receive below.
        release.close_write();
        ::setpgid(0, 0);
        ::prctl(PR_SET_NAME, "x) R 7 8 (y");
        ready.send('r');
        release.receive();
        return 0;
    });
    ready.close_write();
    release.close_read();
    ASSERT_EQ(ready.receive(), 'r');
    const std::vector<ProcessEntry> table = read_process_table();
    release.close_write();
    EXPECT_EQ(testing::wait_for(child), 0);

    const auto entry = std::find_if(table.begin(), table.end(), [&](const ProcessEntry& e) { return e.pid == child; });
    ASSERT_NE(entry, table.end());
    EXPECT_EQ(entry->parent, ::getpid());
    EXPECT_EQ(entry->group, child);
    EXPECT_FALSE(entry->zombie);
}

}  // namespace
}  // namespace plumewise::foundation::process
