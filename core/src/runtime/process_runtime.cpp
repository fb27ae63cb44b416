#include "plumewise/core/runtime/process_runtime.hpp"

#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "plumewise/core/runtime/blocking_pool.hpp"
#include "plumewise/foundation/platform/once.hpp"
#include "plumewise/foundation/platform/usable_processors.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

namespace plumewise::core::runtime {

namespace {

// Workers started one by one, so that a system that gives fewer threads than asked (a memory or
// thread limit) leaves the pool smaller instead of failing it. A pool that has none throws.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t wanted) : guard_(boost::asio::make_work_guard(context_)) {
        threads_.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { context_.run(); });
            } catch (...) {
                // No thread, or no memory for its start: a running worker must not meet the
                // unwinding, which would end the process, so the pool stays as it is.
                if (!threads_.empty()) break;
                guard_.reset();
                throw;
            }
        }
    }

    std::size_t size() const { return threads_.size(); }
    void post(std::function<void()> task) { boost::asio::post(context_, std::move(task)); }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

foundation::platform::Once g_started;
foundation::platform::Once g_blocking_started;
// Never destroyed: the process ends with an explicit exit while workers may still run.
WorkerPool* g_pool = nullptr;
BlockingPool* g_blocking = nullptr;
std::size_t g_workers = 0;
constexpr std::chrono::seconds kBlockingKeepAlive{10};

// The blocking pool starts threads only as work comes; a command that only blocks (a folder walk
// side by side) starts no worker it would leave idle.
void start_blocking_pool() {
    g_blocking_started.call([] { g_blocking = new BlockingPool(kBlockingThreadLimit, kBlockingKeepAlive); });
}

}  // namespace

void start_process_runtime() {
    g_started.call([] {
        g_pool = new WorkerPool(foundation::platform::usable_processor_count());
        g_workers = g_pool->size();
    });
    start_blocking_pool();
}

std::size_t runtime_worker_count() { return g_workers; }

void post_to_runtime(std::function<void()> task) {
    start_process_runtime();
    g_pool->post(foundation::process::within_this_run(std::move(task)));
}

void post_blocking(std::function<void()> task) {
    start_blocking_pool();
    g_blocking->post(foundation::process::within_this_run(std::move(task)));
}

std::size_t idle_blocking_threads() {
    start_blocking_pool();
    return g_blocking->idle_count();
}

}  // namespace plumewise::core::runtime
