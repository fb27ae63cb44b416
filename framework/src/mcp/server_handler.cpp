/*
 * Answers MCP tool and resource requests from a tool set and a resource registry. Listing merges
 * the static tools with those a provider offers to the caller; calling builds a ToolCall and runs
 * it as a spawned task, while the requesting thread waits for its outcome or for a cancellation.
 * Tool failures are then sorted into tool results, which the calling agent reads, and protocol
 * errors. A second handler wraps the first to hide a set of tools and refuse calls to them.
 */
#include "plumewise/framework/mcp/server_handler.hpp"

#include <future>
#include <thread>
#include <unordered_set>
#include <utility>

#include "mcp/mcp_log.hpp"
#include "plumewise/foundation/process/process_job.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/protocol_versions.hpp"

namespace plumewise::framework::mcp {

namespace {

using nlohmann::json;

json meta_of(const ListedTool& tool) {
    json meta = json::object();
    if (tool.annotations.is_object())
        for (const auto& [key, value] : tool.annotations.items()) meta[key] = value;
    // Written after the annotations, so the tool's own visibility replaces an annotation with the
    // same key.
    if (tool.visibility) meta["visibility"] = *tool.visibility;
    return meta;
}

McpError resource_not_found(const std::string& uri) {
    return {kResourceNotFound, "MCP_RESOURCE_NOT_FOUND: resource '" + uri + "' not registered"};
}

// Rethrows to get at the stored exception's type; one not derived from std::exception has no text
// to offer.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

TaskSpawner thread_per_task_spawner() {
    // Nobody joins the thread, so a task must own or share all it uses and must not let an
    // exception escape, which would end the process.
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

// An empty spawner is replaced by the one-thread-per-task default, so spawner_ can be called
// without a check.
McpServerHandler::McpServerHandler(std::shared_ptr<const McpToolSet> tools, TransportMode mode, TaskSpawner spawner)
    : tools_(std::move(tools)),
      resources_(std::make_shared<McpResourceRegistry>()),
      mode_(mode),
      spawner_(spawner ? std::move(spawner) : thread_per_task_spawner()) {}

json McpServerHandler::get_info() const {
    json capabilities = {{"tools", json::object()}};
    // Advertised only once something is registered, so the answer can change as resources are
    // added. The session reads this entry to decide whether resource templates can be listed.
    if (!resources_->empty()) capabilities["resources"] = json::object();
    return {{"capabilities", std::move(capabilities)}, {"protocolVersion", kLatestProtocolVersion}};
}

json McpServerHandler::list_tools(const McpRequestContext& request) const {
    std::vector<ListedTool> tools = collect_static_tools(tools_->static_tools());
    for (ListedTool& tool : per_caller_listed_tools(request)) tools.push_back(std::move(tool));
    return build_listed_items(tools);
}

// Names must be unique in the final list, so collisions are dropped with a warning. With static
// "a" and provider names "a", "b", "b", only the first "b" is returned.
std::vector<ListedTool> McpServerHandler::per_caller_listed_tools(const McpRequestContext& request) const {
    if (!tools_->per_caller() || !tools_->per_caller()->tools) return {};
    const std::shared_ptr<tool_bridge::CallerContext> caller = caller_of(request);
    std::vector<ListedTool> listed;
    std::unordered_set<std::string> seen;
    // The caller is null when the request came without HTTP data or the provider has no context
    // function; the tools are still asked for.
    for (const PerCallerTool& tool : tools_->per_caller_tools(caller.get())) {
        if (tools_->static_tools().contains(tool.name)) {
            log::log_warning(kMcpLogTarget, "MCP per-caller tool '" + tool.name +
                                           "' collides with a statically registered command; the static command "
                                           "wins and the per-caller one is not listed");
        } else if (!seen.insert(tool.name).second) {
            log::log_warning(kMcpLogTarget, "MCP per-caller tool provider returned the name '" + tool.name +
                                           "' more than once in one result; the first pair wins and later ones "
                                           "are dropped");
        } else {
            listed.push_back(tool.definition ? tool_from_definition(tool.name, tool.source, *tool.definition)
                                             : tool_from_command(tool.name, tool.source));
        }
    }
    return listed;
}

std::shared_ptr<tool_bridge::CallerContext> McpServerHandler::caller_of(const McpRequestContext& request) const {
    const std::shared_ptr<const PerCallerToolProvider>& provider = tools_->per_caller();
    if (!provider || !provider->context || !request.http) return nullptr;
    return provider->context(*request.http);
}

json McpServerHandler::call_tool(const std::string& name, const std::optional<json>& arguments,
                                 const McpRequestContext& request) {
    tool_bridge::ToolCall call{.tool_name = name, .arguments = arguments, .caller = caller_of(request)};
    std::unique_lock<std::mutex> serialised;
    // When a lock is configured, it is held until the reply is ready, including the wait for a
    // cancelled call to wind down, so calls do not overlap. Otherwise the lock object stays empty.
    if (tool_call_lock_) serialised = std::unique_lock(*tool_call_lock_);
    return run_tool_task(std::move(call), request.cancel);
}

json McpServerHandler::run_tool_task(tool_bridge::ToolCall call, const std::shared_ptr<CallCancel>& cancel) const {
    // Shared because std::function needs a copyable closure and a promise can only be moved; the
    // task's share also keeps it alive on the other thread.
    auto outcome = std::make_shared<std::promise<tool_bridge::ToolResult>>();
    std::future<tool_bridge::ToolResult> ended = outcome->get_future();
    // The call is all that runs meanwhile (calls that can be cancelled run one at a time), so
    // whatever starts now is its own.
    std::optional<foundation::process::ProcessJob> job;
    // Set up before the task is spawned, so that it is in place when the tool starts. Without a
    // cancel handle there is no job and no stop signal.
    if (cancel) job.emplace().tag_this_process();
    // What the call started in job groups of its own (agents) is stopped through the command.
    const auto stops = cancel ? std::make_shared<foundation::process::RunCancellation>() : nullptr;
    try {
        spawner_([tools = tools_, call = std::move(call), outcome, cancel, stops] {
            const foundation::process::RunCancellationScope cancellable(stops);
            try {
                // Every exception is stored in the promise, so it reaches the waiting thread and
                // does not escape the task's thread.
                outcome->set_value(tool_bridge::tool_bridge_call(tools->bridge_config(), tools.get(), call));
            } catch (...) {
                outcome->set_exception(std::current_exception());
            }
            // Comes after the outcome is set, so a waiter that sees the call finished finds the
            // future ready.
            if (cancel) cancel->finish();
        });
        if (cancel && cancel->wait_cancelled()) {
            stops->cancel();
            job->end();
            // The work stops at its next step and puts back what it changed; the next call
            // waits for that, so that it never meets the change half undone or the lease held.
            ended.wait();
            // The outcome is not read on this path: whatever the tool returned or threw is dropped
            // in favour of the cancellation error.
            throw McpError(kRequestCancelled, "MCP_REQUEST_CANCELLED: the client cancelled the call");
        }
        if (job) job->let_go();
        // get() rethrows what the task stored, so the handlers below sort the tool's own failures
        // as well as those of the spawner.
        return tool_bridge::tool_result_reply(ended.get());
    } catch (const McpError&) {
        // Keeps its code. Without this clause the last handler would report a cancellation as a
        // panicked task.
        throw;
    } catch (const tool_bridge::ToolBridgeError& error) {
        // A tool's own failure reaches the agent that called it; the protocol's are for clients.
        if (tool_bridge::answers_as_tool_result(error)) return tool_bridge::tool_failure_reply(error, failure_status_);
        throw McpError(error.protocol_code(), error.what());
    } catch (...) {
        throw McpError(kTaskPanicked, "MCP_INTERNAL_ERROR: task panicked: " + failure_text(std::current_exception()));
    }
}

json McpServerHandler::list_resources() const {
    json resources = json::array();
    for (const auto& entry : resources_->entries()) {
        json resource = {{"uri", entry->uri}, {"name", entry->name}};
        if (entry->description) resource["description"] = *entry->description;
        if (entry->mime_type) resource["mimeType"] = *entry->mime_type;
        resources.push_back(std::move(resource));
    }
    return resources;
}

json McpServerHandler::read_resource(const std::string& uri) const {
    const std::shared_ptr<const McpResourceEntry> entry = resources_->find(uri);
    // An unknown URI, an entry without a provider and a provider that returns nothing all get the
    // same not-found error.
    if (!entry || !entry->provider) throw resource_not_found(uri);
    const std::optional<McpResourceContents> contents = entry->provider->read(uri);
    if (!contents) throw resource_not_found(uri);
    json item = {{"uri", uri}};
    if (contents->mime_type) item["mimeType"] = *contents->mime_type;
    // The content sits under one key or the other, never both, and the key tells the client how to
    // read it.
    item[contents->kind == McpResourceContents::Kind::Blob ? "blob" : "text"] = contents->content;
    if (contents->meta.is_object() && !contents->meta.empty()) item["_meta"] = contents->meta;
    return {{"contents", json::array({std::move(item)})}};
}

json McpServerHandler::build_listed_items(const std::vector<ListedTool>& tools) {
    json items = json::array();
    for (const ListedTool& tool : tools) {
        // A schema that is not an object is sent as an empty one, so inputSchema is always an
        // object.
        json item = {{"name", tool.name},
                     {"description", tool.description},
                     {"inputSchema", tool.input_schema.is_object() ? tool.input_schema : json::object()}};
        if (json meta = meta_of(tool); !meta.empty()) item["_meta"] = std::move(meta);
        items.push_back(std::move(item));
    }
    return items;
}

WriteToolPolicyHandler::WriteToolPolicyHandler(std::shared_ptr<McpServerHandler> inner,
                                               std::shared_ptr<const std::set<std::string, std::less<>>> hidden)
    : inner_(std::move(inner)), hidden_(std::move(hidden)) {}

json WriteToolPolicyHandler::list_tools(const McpRequestContext& request) const {
    json visible = json::array();
    // Filters the finished list by name, relying on each item having a string "name", as
    // build_listed_items() writes it.
    for (json& tool : inner_->list_tools(request))
        if (!hidden_->contains(tool.at("name").get<std::string>())) visible.push_back(std::move(tool));
    return visible;
}

json WriteToolPolicyHandler::call_tool(const std::string& name, const std::optional<json>& arguments,
                                       const McpRequestContext& request) {
    // Leaving a tool out of the list does not stop a client that knows its name, so the call is
    // refused as well, before the inner handler sees it.
    if (hidden_->contains(name))
        throw McpError(kToolDenied, "MCP_TOOL_DENIED: '" + name +
                                        "' mutates state and is disabled on this server. Restart it as `" +
                                        inner_->app_name() + " mcp serve --enable-write` to allow write tools.");
    return inner_->call_tool(name, arguments, request);
}

}  // namespace plumewise::framework::mcp
