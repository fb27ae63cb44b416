#include "plumewise/foundation/platform/usable_processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::platform {
namespace {

using testing::ScratchDir;

// A host's mounts as /proc/self/mountinfo writes them: a cgroup2 hierarchy, v1's cpu controller
// beside another, and a file system with an escaped space in its mount point.
constexpr const char* kMountinfo =
    "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
    "31 22 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:10 - cgroup cgroup rw,cpu,cpuacct\n"
    "32 22 0:28 / /sys/fs/cgroup/memory rw,nosuid shared:11 - cgroup cgroup rw,memory\n"
    "33 22 0:29 / /mnt/with\\040space rw - tmpfs tmpfs rw\n";

TEST(CgroupProcessorLimit, TakesTheSmallestQuotaOfTheGroupAndItsAncestors) {
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        const char* cgroups;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"no quota anywhere",
         {{"sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/ci/cpu.max", "max 100000\n"}},
         "0::/ci/job\n", std::nullopt},
        {"the group's own quota, rounded up",
         {{"sys/fs/cgroup/ci/job/cpu.max", "150000 100000\n"}}, "0::/ci/job\n", 2},
        {"an ancestor's smaller quota",
         {{"sys/fs/cgroup/ci/job/cpu.max", "800000 100000\n"}, {"sys/fs/cgroup/ci/cpu.max", "200000 100000\n"}},
         "0::/ci/job\n", 2},
        {"a quota under one processor counts one",
         {{"sys/fs/cgroup/ci/cpu.max", "50000 100000\n"}}, "0::/ci\n", 1},
        {"v1's quota and period",
         {{"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         "4:cpu,cpuacct:/docker/c1\n3:memory:/docker/c1\n0::/\n", 3},
        {"v1's -1 is no quota",
         {{"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         "4:cpu,cpuacct:/docker/c1\n0::/\n", std::nullopt},
        {"the smaller of v1 and v2",
         {{"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "500000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/b/cpu.max", "400000 100000\n"}},
         "4:cpu,cpuacct:/a\n0::/b\n", 4},
        {"a memory-only v1 group is no CPU quota",
         {{"sys/fs/cgroup/memory/m/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/memory/m/cpu.cfs_period_us", "100000\n"}},
         "3:memory:/m\n", std::nullopt},
        {"unreadable text is no quota",
         {{"sys/fs/cgroup/ci/cpu.max", "lots 100000\n"}}, "0::/ci\n", std::nullopt},
    };
    for (const auto& [name, files, cgroups, expected] : cases) {
        const ScratchDir root;
        for (const auto& [path, content] : files) root.write(path, content);
        EXPECT_EQ(cgroup_processor_limit(root.path(), kMountinfo, cgroups), expected) << name;
    }
}

// In a container the mount shows only the container's own part of the hierarchy.
TEST(CgroupProcessorLimit, FindsTheGroupBelowAMountThatShowsPartOfTheHierarchy) {
    const ScratchDir root;
    root.write("sys/fs/cgroup/cpu.max", "200000 100000\n");
    const std::string mountinfo = "40 22 0:26 /kubepods/pod1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n";
    EXPECT_EQ(cgroup_processor_limit(root.path(), mountinfo, "0::/kubepods/pod1\n"), 2U);
    // A group outside what the mount shows is not read.
    EXPECT_EQ(cgroup_processor_limit(root.path(), mountinfo, "0::/elsewhere\n"), std::nullopt);
}

TEST(UsableProcessors, FollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    std::size_t counted = 0;
    // A thread of its own, so that the mask it narrows is nobody else's.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) counted = count_usable_processors();
    }).join();
    EXPECT_EQ(counted, 1U);
    EXPECT_LE(usable_processor_count(), static_cast<std::size_t>(CPU_COUNT(&all)));
    EXPECT_GE(usable_processor_count(), 1U);
}

// What the program sizes its threads by is counted once, at its start: a program started under a
// mask of one processor counts one. The death test's own process is started anew (not forked),
// under the mask of the thread that starts it.
TEST(UsableProcessors, AProgramStartedUnderOneProcessorCountsOne) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(static_cast<int>(usable_processor_count())), ::testing::ExitedWithCode(1), "");
    GTEST_FLAG_SET(death_test_style, style);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace plumewise::foundation::platform
