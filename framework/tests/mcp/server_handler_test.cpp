#include "plumewise/framework/mcp/server_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "../tool_bridge/bridge_harness.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"

namespace plumewise::framework::mcp {
namespace {

// A tool that waits until its run is cancelled, then takes a while to put its change back.
struct UndoingTool {
    std::promise<void> started;
    std::atomic<bool> put_back{false};

    void run() {
        std::mutex mutex;
        std::condition_variable woken;
        bool stopped = false;
        const foundation::process::RunStopSubscription stop([&] {
            const std::lock_guard lock(mutex);
            stopped = true;
            woken.notify_all();
        });
        started.set_value();
        std::unique_lock lock(mutex);
        woken.wait(lock, [&] { return stopped; });
        for (int i = 0; i < 100000; ++i) std::this_thread::yield();
        put_back = true;
        foundation::process::stop_if_run_cancelled();
    }
};

// The call a client cancels ends only once its work has stopped and put back what it changed, so
// that the next call never meets that work still going.
TEST(McpServerHandler, ACancelledCallEndsOnceItsWorkHasStopped) {
    UndoingTool tool;
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"undo"}),
                              testing::tool_entry("undo", {}, [&tool](spec::ValidatedArgs, command::RunContext&) { tool.run(); }));
    auto tools = std::make_shared<const McpToolSet>(McpToolSet::from_registry(registry, "app", false));
    McpServerHandler handler(tools, TransportMode::Stdio);
    const McpRequestContext request{.cancel = std::make_shared<CallCancel>()};

    std::thread client([&] {
        tool.started.get_future().wait();
        request.cancel->cancel();
    });
    try {
        handler.call_tool("app_undo", nlohmann::json::object(), request);
        ADD_FAILURE() << "the cancelled call answered";
    } catch (const McpError& error) {
        EXPECT_EQ(error.code(), kRequestCancelled) << error.what();
        EXPECT_TRUE(tool.put_back);
    }
    client.join();
}

}  // namespace
}  // namespace plumewise::framework::mcp
