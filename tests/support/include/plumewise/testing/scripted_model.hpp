#pragma once

// A stand-in for an OpenAI-compatible chat-completions endpoint on 127.0.0.1. It answers
// POST {base}/chat/completions from a queue of scripted replies, in order, and records every
// request. With the queue empty it answers 500.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/testing/http_server.hpp"

namespace plumewise::testing {

/// Holds back the answer of one scripted reply until the test opens it, and tells the test when a
/// request is waiting for it, so a test can act at that moment of the client's work.
class ReplyGate {
public:
    /// Waits until a request waits at the gate; false when `limit` passed first.
    bool wait_reached(std::chrono::milliseconds limit = std::chrono::seconds(60));
    void open();

    /// The endpoint's side: says the request arrived, then waits until the gate opens (at most a
    /// minute, so a test that never opens it cannot hold the server for ever).
    void pass();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

/// One scripted answer: a whole body, or server-sent events each written as its own chunk.
struct ScriptedReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;                 ///< sent when `events` is empty
    std::vector<std::string> events;  ///< each sent as written, e.g. "data: {...}\n\n"
    std::chrono::milliseconds delay_before_each_event{0};
    /// The connection closes after this many events, with the answer unfinished.
    std::optional<std::size_t> close_after_events;
    /// The answer waits at this gate first.
    std::shared_ptr<ReplyGate> gate;

    static ScriptedReply json(std::string body, int status = 200);
    /// "data: {payload}\n\n" for each payload, as text/event-stream.
    static ScriptedReply sse(const std::vector<std::string>& payloads);
    /// A streamed turn of the built-in agent's model: a call of `tool` with the JSON text
    /// `arguments`, or, with no tool, the closing text "done".
    static ScriptedReply streamed_turn(const std::string& tool = "", const std::string& arguments = "{}");
};

/// One request as the endpoint received it.
struct RecordedChatRequest {
    std::size_t order = 0;  ///< 0 for the first request
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;  ///< the exact bytes

    std::string header(const std::string& name) const;
};

class ScriptedModel {
public:
    ScriptedModel();

    /// "http://127.0.0.1:{port}/v1".
    std::string base_url() const { return server_.url("/v1"); }
    std::string origin() const { return server_.origin(); }

    void enqueue(ScriptedReply reply);
    std::vector<RecordedChatRequest> requests() const;
    std::size_t calls() const;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    std::deque<ScriptedReply> replies_;
    std::vector<RecordedChatRequest> requests_;
    TestHttpServer server_;
};

}  // namespace plumewise::testing
