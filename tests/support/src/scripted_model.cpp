/*
 * Plays a chat model over HTTP with replies queued beforehand. A POST is recorded and takes the
 * oldest reply, which may hold at a gate before it goes out as one body or, if it has events, as a
 * stream. Handlers run on the server's threads, so the queue and the records are guarded by one
 * mutex. A request that finds the queue empty gets status 500.
 */
#include "plumewise/testing/scripted_model.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace plumewise::testing {

ScriptedReply ScriptedReply::json(std::string body, int status) {
    return ScriptedReply{.status = status, .body = std::move(body)};
}

ScriptedReply ScriptedReply::sse(const std::vector<std::string>& payloads) {
    ScriptedReply reply{.content_type = "text/event-stream"};
    for (const std::string& payload : payloads) reply.events.push_back("data: " + payload + "\n\n");
    return reply;
}

// An empty `tool` gives a turn that says "done" and finishes with "stop"; otherwise the turn calls
// the tool and finishes with "tool_calls".
ScriptedReply ScriptedReply::streamed_turn(const std::string& tool, const std::string& arguments) {
    std::vector<std::string> chunks;
    if (tool.empty()) {
        chunks.push_back(R"({"choices":[{"delta":{"content":"done"}}]})");
    } else {
        const nlohmann::json call = {{"id", "call_1"}, {"function", {{"name", tool}, {"arguments", arguments}}}};
        chunks.push_back(nlohmann::json{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}}.dump());
    }
    chunks.push_back(nlohmann::json{{"choices", {{{"delta", nlohmann::json::object()},
                                                  {"finish_reason", tool.empty() ? "stop" : "tool_calls"}}}}}
                         .dump());
    chunks.push_back(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":1}})");
    chunks.emplace_back("[DONE]");
    return sse(chunks);
}

bool ReplyGate::wait_reached(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return reached_; });
}

void ReplyGate::open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

// Waiting releases the mutex, so open() can get in; a gate opened earlier lets the request
// straight through. After a minute the reply goes out anyway, so a forgotten gate cannot block the
// server's thread forever.
void ReplyGate::pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
}

std::string RecordedChatRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

ScriptedModel::ScriptedModel() {
    // Any base path: the client decides where "/chat/completions" goes.
    server_.routes().Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    server_.start();
}

void ScriptedModel::enqueue(ScriptedReply reply) {
    const std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::vector<RecordedChatRequest> ScriptedModel::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedModel::calls() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

void ScriptedModel::answer(const httplib::Request& request, httplib::Response& response) {
    std::optional<ScriptedReply> reply;
    {
        // The lock ends with this block, so a test can still call requests() or enqueue() while
        // the reply is held at its gate.
        const std::lock_guard lock(mutex_);
        // The size before the insertion serves as the index, so the first request gets 0.
        requests_.push_back({requests_.size(), request.method, request.path, request.headers, request.body});
        if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        }
    }
    if (!reply) {
        response.status = 500;
        response.set_content(R"({"error":{"message":"no scripted reply left"}})", "application/json");
        return;
    }
    if (reply->gate) reply->gate->pass();
    response.status = reply->status;
    if (reply->events.empty()) {
        response.set_content(reply->body, reply->content_type);
        return;
    }
    // The provider runs after this function has returned, so it shares ownership of the script
    // instead of referring to the local reply.
    auto script = std::make_shared<ScriptedReply>(std::move(*reply));
    response.set_chunked_content_provider(script->content_type, [this, script](std::size_t, httplib::DataSink& sink) {
        for (std::size_t sent = 0; sent < script->events.size(); ++sent) {
            // Returning false drops the connection without the closing chunk: 1 with three events
            // sends one, and 0 sends none.
            if (script->close_after_events && sent == *script->close_after_events) return false;
            if (script->delay_before_each_event.count() > 0 && !server_.pause(script->delay_before_each_event)) return false;
            const std::string& event = script->events[sent];
            if (!sink.write(event.data(), event.size())) return false;
        }
        // The loop ends before it can compare the count with the size, so 3 with three events is
        // cut off here, after the last one.
        if (script->close_after_events && *script->close_after_events >= script->events.size()) return false;
        sink.done();
        return true;
    });
}

}  // namespace plumewise::testing
