#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/mcp/call_cancel.hpp"
#include "plumewise/framework/mcp/resource_registry.hpp"
#include "plumewise/framework/mcp/tool_records.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"

namespace plumewise::framework::mcp {

/// Which transport a session runs on; handed on with every tool call.
enum class TransportMode : std::uint8_t { Http = 0, Stdio = 1 };

/// Starts `task` on some thread and returns at once; may throw when it cannot.
using TaskSpawner = std::function<void(std::function<void()> task)>;
/// A spawner that starts a thread of its own per task.
TaskSpawner thread_per_task_spawner();

/// What a request brought beside its message: the HTTP request on the HTTP transport, the
/// client's cancellation on standard input/output.
struct McpRequestContext {
    std::shared_ptr<const McpHttpRequest> http;  ///< null on standard input/output
    std::shared_ptr<CallCancel> cancel;          ///< null: the call cannot be cancelled
};

/// The application's side of one MCP session: the protocol layer calls it once per request.
/// Failures are thrown as McpError.
class McpHandler {
public:
    virtual ~McpHandler() = default;

    /// {capabilities, protocolVersion}; the protocol layer adds its own identity.
    virtual nlohmann::json get_info() const = 0;
    /// The protocol tools, as a JSON array.
    virtual nlohmann::json list_tools(const McpRequestContext& request) const = 0;
    /// The tool result.
    virtual nlohmann::json call_tool(const std::string& name, const std::optional<nlohmann::json>& arguments,
                                     const McpRequestContext& request) = 0;
    /// The resources, as a JSON array.
    virtual nlohmann::json list_resources() const = 0;
    /// {contents: [one item]}.
    virtual nlohmann::json read_resource(const std::string& uri) const = 0;
};

/// Serves the tools of a tool set and the resources of a registry. Each tool call runs the tool
/// bridge as a task of its own; with a tool-call lock, calls run one at a time. A call that can
/// be cancelled runs as a process job: once cancelled, the processes it started are ended, its
/// work (through foundation::process::current_run_cancellation) stops at its next step, wakes
/// from its transfers and ends the agents it started, as a failure ends; once it has, the call
/// ends with McpError kRequestCancelled, its result dropped, and the lock goes to the next call.
class McpServerHandler final : public McpHandler {
public:
    /// An empty resource registry, no lock; tasks start on `spawner` (a thread each when empty).
    McpServerHandler(std::shared_ptr<const McpToolSet> tools, TransportMode mode, TaskSpawner spawner = {});

    void set_resources(std::shared_ptr<McpResourceRegistry> resources) { resources_ = std::move(resources); }
    void set_tool_call_lock(std::shared_ptr<std::mutex> lock) { tool_call_lock_ = std::move(lock); }
    /// The exit status a failed tool's result reports; without one, 1.
    void set_failure_status(tool_bridge::FailureStatus status) { failure_status_ = std::move(status); }
    TransportMode mode() const { return mode_; }
    const std::string& app_name() const { return tools_->app_name(); }

    nlohmann::json get_info() const override;
    nlohmann::json list_tools(const McpRequestContext& request) const override;
    nlohmann::json call_tool(const std::string& name, const std::optional<nlohmann::json>& arguments,
                             const McpRequestContext& request) override;
    nlohmann::json list_resources() const override;
    nlohmann::json read_resource(const std::string& uri) const override;

    /// The protocol form of each tool, in order: name, description, the schema when it is an
    /// object (else {}), and `_meta` from the annotations and visibility when not empty.
    static nlohmann::json build_listed_items(const std::vector<ListedTool>& tools);

private:
    std::shared_ptr<tool_bridge::CallerContext> caller_of(const McpRequestContext& request) const;
    std::vector<ListedTool> per_caller_listed_tools(const McpRequestContext& request) const;
    nlohmann::json run_tool_task(tool_bridge::ToolCall call, const std::shared_ptr<CallCancel>& cancel) const;

    std::shared_ptr<const McpToolSet> tools_;
    std::shared_ptr<McpResourceRegistry> resources_;
    std::shared_ptr<std::mutex> tool_call_lock_;
    tool_bridge::FailureStatus failure_status_;
    TransportMode mode_;
    TaskSpawner spawner_;
};

/// Hides the named tools from the list and refuses to call them: the write tools of a server
/// that was not started with writes enabled.
class WriteToolPolicyHandler final : public McpHandler {
public:
    WriteToolPolicyHandler(std::shared_ptr<McpServerHandler> inner,
                           std::shared_ptr<const std::set<std::string, std::less<>>> hidden_tool_names);

    nlohmann::json get_info() const override { return inner_->get_info(); }
    nlohmann::json list_tools(const McpRequestContext& request) const override;
    nlohmann::json call_tool(const std::string& name, const std::optional<nlohmann::json>& arguments,
                             const McpRequestContext& request) override;
    nlohmann::json list_resources() const override { return inner_->list_resources(); }
    nlohmann::json read_resource(const std::string& uri) const override { return inner_->read_resource(uri); }

private:
    std::shared_ptr<McpServerHandler> inner_;
    std::shared_ptr<const std::set<std::string, std::less<>>> hidden_;
};

}  // namespace plumewise::framework::mcp
