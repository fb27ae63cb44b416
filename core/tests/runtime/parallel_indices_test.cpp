#include "plumewise/core/runtime/parallel_indices.hpp"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::core::runtime {
namespace {

// Every index runs exactly once and has finished when the call returns, whatever the number of
// helpers beside the count.
TEST(RunIndicesInParallel, RunsEveryIndexOnceBeforeReturning) {
    struct Case {
        std::size_t count;
        std::size_t helpers;
    };
    for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{5, 0}, Case{200, 3}, Case{3, 16}}) {
        std::vector<std::atomic<int>> runs(c.count);
        run_indices_in_parallel(c.count, c.helpers, [&](std::size_t index) { ++runs[index]; });
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count << " with " << c.helpers << " helpers";
        }
    }
}

TEST(RunIndicesInParallel, WithoutHelpersEveryIndexRunsInOrderOnTheCallingThread) {
    std::vector<std::size_t> order;
    std::set<std::thread::id> threads;
    run_indices_in_parallel(6, 0, [&](std::size_t index) {
        order.push_back(index);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A task that itself runs indices in parallel (a digest inside a parallel listing) completes:
// the calling threads take part, so no level waits for helpers that cannot start.
TEST(RunIndicesInParallel, NestedRunsComplete) {
    std::atomic<int> leaves = 0;
    run_indices_in_parallel(8, 3, [&](std::size_t) {
        run_indices_in_parallel(8, 3, [&](std::size_t) { ++leaves; });
    });
    EXPECT_EQ(leaves.load(), 64);
}

}  // namespace
}  // namespace plumewise::core::runtime
