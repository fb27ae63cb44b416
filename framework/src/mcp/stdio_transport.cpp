#include "plumewise/framework/mcp/stdio_transport.hpp"

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

#include "plumewise/framework/mcp/mcp_error.hpp"

namespace plumewise::framework::mcp {

namespace {

enum class LineRead { Line, TooLong, End };

// Reads up to the next line feed without holding more than `limit` bytes of it.
LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf& buffer = *in.rdbuf();
    bool too_long = false;
    for (;;) {
        const int next = buffer.sbumpc();
        if (next == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (too_long) return LineRead::TooLong;
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (next == '\n') break;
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
        const std::string text = wire_text(message);
        const std::lock_guard lock(mutex_);
        out_ << text << '\n';
        out_.flush();
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
};

// Runs deferred work one item at a time, in the order it was queued.
class OrderedWorker {
public:
    explicit OrderedWorker(LineWriter& writer) : writer_(writer), thread_([this] { drain(); }) {}
    ~OrderedWorker() { finish(); }

    void push(std::function<nlohmann::json()> work) {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wake_.notify_one();
    }

    /// Waits until everything queued has run.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            wake_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void drain() {
        for (;;) {
            std::function<nlohmann::json()> work;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            writer_.write(work());
        }
    }

    LineWriter& writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<nlohmann::json()>> queue_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace

std::string serve_stdio(McpSession& session, std::istream& in, std::ostream& out, std::size_t max_line_bytes) {
    LineWriter writer(out);
    OrderedWorker tool_calls(writer);
    const McpRequestContext no_http;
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
        Dispatch dispatch = session.accept(std::move(*message), no_http);
        if (dispatch.deferred) {
            tool_calls.push(std::move(dispatch.deferred));
        } else if (dispatch.reply) {
            writer.write(*dispatch.reply);
        }
    }
    tool_calls.finish();
    if (in.bad()) throw McpError::serve("MCP_STDIO_IO_ERROR: failed to read standard input");
    return "the input stream was closed";
}

}  // namespace plumewise::framework::mcp
