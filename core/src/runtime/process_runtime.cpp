#include "plumewise/core/runtime/process_runtime.hpp"

#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "plumewise/core/runtime/blocking_pool.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"

namespace plumewise::core::runtime {

namespace {

std::once_flag g_started;
std::once_flag g_blocking_started;
// Never destroyed: the process ends with an explicit exit while workers may still run.
boost::asio::thread_pool* g_pool = nullptr;
BlockingPool* g_blocking = nullptr;
std::size_t g_workers = 0;
constexpr std::chrono::seconds kBlockingKeepAlive{10};

// The blocking pool starts threads only as work comes; a command that only blocks (a folder walk
// side by side) starts no worker it would leave idle.
void start_blocking_pool() {
    std::call_once(g_blocking_started, [] { g_blocking = new BlockingPool(kBlockingThreadLimit, kBlockingKeepAlive); });
}

}  // namespace

void start_process_runtime() {
    std::call_once(g_started, [] {
        const std::size_t workers = processor_count();
        g_pool = new boost::asio::thread_pool(workers);
        g_workers = workers;
    });
    start_blocking_pool();
}

std::size_t runtime_worker_count() { return g_workers; }

void post_to_runtime(std::function<void()> task) {
    start_process_runtime();
    boost::asio::post(*g_pool, std::move(task));
}

void post_blocking(std::function<void()> task) {
    start_blocking_pool();
    g_blocking->post(std::move(task));
}

std::size_t idle_blocking_threads() {
    start_blocking_pool();
    return g_blocking->idle_count();
}

}  // namespace plumewise::core::runtime
