/*
 * Serves one MCP session over a pair of text streams, with one JSON message per line. The calling
 * thread reads lines, passes them to the session and writes immediate replies, while deferred tool
 * calls go to a single worker thread that runs them in order. Both threads share a writer whose
 * lock keeps each reply line whole. Cancellation notifications are picked out before the session
 * sees them. At end of input the queue is run to its end before the function returns.
 */
#include "plumewise/framework/mcp/stdio_transport.hpp"

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "plumewise/framework/mcp/call_cancel.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/server_handler.hpp"

namespace plumewise::framework::mcp {

namespace {

enum class LineRead { Line, TooLong, End };

// Reads up to the next line feed without holding more than `limit` bytes of it.
LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    // Reading the buffer directly avoids per-character stream handling, but leaves the stream's
    // state alone, so eofbit is set by hand below.
    std::streambuf& buffer = *in.rdbuf();
    bool too_long = false;
    for (;;) {
        const int next = buffer.sbumpc();
        if (next == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (too_long) return LineRead::TooLong;
            // Text after the last line feed still counts as a line; End is reported on the next
            // call.
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (next == '\n') break;
        // The rest of a long line is read and thrown away, so the next read starts at a fresh
        // line. With limit 4, "abcd" passes, but "abcdef" and "abcd\r" are too long.
        if (line.size() < limit) {
            line.push_back(static_cast<char>(next));
        } else {
            too_long = true;
        }
    }
    if (too_long) return LineRead::TooLong;
    if (line.ends_with('\r')) line.pop_back();
    return LineRead::Line;
}

class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}

    void write(const nlohmann::json& message) {
        // Serialised before locking, so a large reply holds up the other thread only while it is
        // written.
        const std::string text = wire_text(message);
        const std::lock_guard lock(mutex_);
        out_ << text << '\n';
        out_.flush();
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
};

// One tool call: its request id, its work and how the client cancels it.
struct QueuedCall {
    nlohmann::json id;
    std::function<nlohmann::json()> work;
    std::shared_ptr<CallCancel> cancel;
};

// The request a cancellation notification names, when the message is one.
std::optional<nlohmann::json> cancelled_request(const nlohmann::json& message) {
    // A message with an id is a request and not a notification, so it goes to the session whatever
    // its method.
    if (!message.is_object() || message.contains("id") || message.value("method", nlohmann::json()) != "notifications/cancelled")
        return std::nullopt;
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object() || !params->contains("requestId")) return std::nullopt;
    return params->at("requestId");
}

// Runs deferred work one item at a time, in the order it was queued. A cancelled call that has
// not begun is skipped; one that runs stops being waited for; neither is answered.
class OrderedWorker {
public:
    explicit OrderedWorker(LineWriter& writer) : writer_(writer), thread_([this] { drain(); }) {}
    ~OrderedWorker() { finish(); }

    void push(QueuedCall call) {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
        wake_.notify_one();
    }

    /// Cancels the queued or running call of request `id`, if there is one.
    void cancel(const nlohmann::json& id) {
        const std::lock_guard lock(mutex_);
        // Ids compare as JSON values, so the number 1 does not match the string "1". An id that
        // matches nothing is ignored.
        if (running_ && running_->id == id) running_->cancel->cancel();
        for (QueuedCall& call : queue_)
            if (call.id == id) call.cancel->cancel();
    }

    /// Waits until everything queued has run.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            wake_.notify_one();
        }
        // serve_stdio() calls this and the destructor calls it again; the second time the thread
        // is already joined and the check skips it.
        if (thread_.joinable()) thread_.join();
    }

private:
    void drain() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                // Tested on the queue and not on closed_, so calls still queued at closing are run
                // first.
                if (queue_.empty()) return;
                // Moved under the same lock that cancel() takes, so a call is found either in the
                // queue or here, with no gap between.
                running_ = std::move(queue_.front());
                queue_.pop_front();
            }
            // Safe to read without the lock, since only this thread assigns or resets running_;
            // cancel() merely reads it.
            const QueuedCall& call = *running_;
            if (!call.cancel->cancelled()) {
                // Runs unlocked, so the reader can go on queueing and cancelling meanwhile.
                nlohmann::json reply = call.work();
                // Checked again because the cancellation may have come during the run; its reply
                // is then dropped.
                if (!call.cancel->cancelled()) writer_.write(reply);
            }
            const std::lock_guard lock(mutex_);
            running_.reset();
        }
    }

    LineWriter& writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QueuedCall> queue_;
    std::optional<QueuedCall> running_;
    bool closed_ = false;
    // Declared last so that the mutex, queue and flag exist before the thread starts using them.
    std::thread thread_;
};

}  // namespace

std::string serve_stdio(McpSession& session, std::istream& in, std::ostream& out, std::size_t max_line_bytes) {
    LineWriter writer(out);
    // Declared after the writer, so it is destroyed first and its thread has ended before the
    // writer goes away, even on an exception.
    OrderedWorker tool_calls(writer);
    std::string line;
    for (;;) {
        const LineRead read = read_bounded_line(in, line, max_line_bytes);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong) {
            writer.write(invalid_request_reply());
            continue;
        }
        if (line.empty()) continue;
        std::optional<nlohmann::json> message = read_message(line);
        if (!message) {
            writer.write(parse_error_reply());
            continue;
        }
        if (const std::optional<nlohmann::json> cancelled = cancelled_request(*message)) {
            tool_calls.cancel(*cancelled);
            continue;
        }
        // Copied now, because the message is moved into the session on the next step.
        const nlohmann::json id = message->is_object() ? message->value("id", nlohmann::json()) : nlohmann::json();
        // Each message gets its own handle. The deferred work and the queue entry share it, which
        // is how a cancellation reaches a running call.
        const McpRequestContext context{.cancel = std::make_shared<CallCancel>()};
        Dispatch dispatch = session.accept(std::move(*message), context);
        if (dispatch.deferred) {
            // Only deferred work waits its turn, so a ping can be answered while an earlier tool
            // call is still running.
            tool_calls.push({.id = id, .work = std::move(dispatch.deferred), .cancel = context.cancel});
        } else if (dispatch.reply) {
            writer.write(*dispatch.reply);
        }
    }
    tool_calls.finish();
    // Checked after the queue has drained, so a read failure does not cost the replies to calls
    // already accepted.
    if (in.bad()) throw McpError::serve("MCP_STDIO_IO_ERROR: failed to read standard input");
    return "the input stream was closed";
}

}  // namespace plumewise::framework::mcp
