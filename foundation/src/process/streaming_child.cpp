#include "plumewise/foundation/process/streaming_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "plumewise/foundation/text/line_splitter.hpp"
#include "process/errno_code.hpp"
#include "process/pipe_write.hpp"
#include "process/spawn.hpp"

namespace plumewise::foundation::process {

namespace {

// Both readers' messages, for one receiver. A reader waits while kQueuedBytes of lines are not
// yet taken, so a child that prints faster than the receiver reads is slowed down instead of
// filling this process's memory.
class LineChannel {
public:
    static constexpr std::size_t kQueuedBytes = 4 * 1024 * 1024;

    explicit LineChannel(int senders) : senders_(senders) {}

    // One read's lines at once, so that a stream of short lines costs one hand-over per read.
    // False once the receiver is gone: the reader stops.
    bool send(std::vector<StreamedLine>& batch) {
        if (batch.empty()) return true;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return receiver_gone_ || queued_bytes_ < kQueuedBytes; });
        if (receiver_gone_) return false;
        for (StreamedLine& line : batch) {
            queued_bytes_ += line.bytes.size();
            lines_.push_back(std::move(line));
        }
        batch.clear();
        ready_.notify_one();
        return true;
    }

    void sender_done() {
        std::lock_guard lock(mutex_);
        --senders_;
        ready_.notify_all();
    }

    void receiver_done() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        lines_.clear();
        queued_bytes_ = 0;
        ready_.notify_all();
        room_.notify_all();
    }

    std::optional<StreamedLine> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        auto has_news = [&] { return !lines_.empty() || senders_ == 0 || receiver_gone_; };
        if (deadline) {
            if (!ready_.wait_until(lock, *deadline, has_news)) return std::nullopt;
        } else {
            ready_.wait(lock, has_news);
        }
        if (lines_.empty() || receiver_gone_) return std::nullopt;
        StreamedLine line = std::move(lines_.front());
        lines_.pop_front();
        const bool was_full = queued_bytes_ >= kQueuedBytes;
        queued_bytes_ -= line.bytes.size();
        if (was_full && queued_bytes_ < kQueuedBytes) room_.notify_all();
        return line;
    }

    bool finished() const {
        std::lock_guard lock(mutex_);
        return senders_ == 0 && lines_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<StreamedLine> lines_;
    std::size_t queued_bytes_ = 0;
    int senders_;
    bool receiver_gone_ = false;
};

// One output stream: 64 KiB reads split into lines, until the end of the stream or a stop.
struct StreamReader {
    ChildStream stream;
    files::UniqueFd pipe;
    int stop_fd;
    std::size_t line_limit;
    LineChannel& channel;

    void run() {
        text::LineSplitter splitter(line_limit);
        std::vector<StreamedLine> batch;
        struct Collect {
            ChildStream stream;
            std::vector<StreamedLine>& batch;
            bool operator()(std::string_view line, std::size_t cut) { return (*this)(std::string(line), cut); }
            bool operator()(std::string&& line, std::size_t cut) {
                batch.push_back({.stream = stream, .bytes = std::move(line), .cut = cut});
                return true;
            }
        } collect{stream, batch};
        std::vector<char> buffer(65536);
        while (true) {
            std::array<pollfd, 2> fds = {pollfd{pipe.get(), POLLIN, 0}, pollfd{stop_fd, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                send_error();
                break;
            }
            if (fds[1].revents != 0) break;
            const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got < 0) {
                send_error();
                break;
            }
            if (got == 0) {
                splitter.finish(collect);
                channel.send(batch);
                break;
            }
            splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), collect);
            if (!channel.send(batch)) break;
        }
        pipe.reset();
        channel.sender_done();
    }

    void send_error() {
        const std::error_code error = last_error();
        std::vector<StreamedLine> message{StreamedLine{.stream = stream, .read_error = error}};
        channel.send(message);
    }
};

}  // namespace

struct StreamingChild::State {
    std::unique_ptr<RunningChild> child;
    std::mutex child_mutex;  // kill and reap never overlap, so a kill never reaches a reused pid
    std::optional<ExitStatus> status;  // set once reaped
    files::UniqueFd stop_readers;
    LineChannel channel{2};
    std::thread stdout_reader;
    std::thread stderr_reader;
};

StreamingChild::StreamingChild(const ChildCommand& command, std::size_t line_limit) : state_(std::make_unique<State>()) {
    ChildCommand piped = command;
    piped.stdin_mode = Input::Text;
    piped.stdout_mode = Output::Capture;
    piped.stderr_mode = Output::Capture;
    state_->child = spawn_child(piped);
    RunningChild& child = *state_->child;
    state_->stop_readers = files::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!state_->stop_readers) throw ProcessError(ProcessError::Kind::StartFailed, command.argv.front(), last_error());
    const int stop_fd = state_->stop_readers.get();
    auto start_reader = [&](ChildStream stream, files::UniqueFd& pipe) {
        return std::thread([reader = StreamReader{stream, std::move(pipe), stop_fd, line_limit, state_->channel}]() mutable {
            reader.run();
        });
    };
    state_->stdout_reader = start_reader(ChildStream::Stdout, child.stdout_pipe);
    state_->stderr_reader = start_reader(ChildStream::Stderr, child.stderr_pipe);
}

StreamingChild::~StreamingChild() {
    kill();
    stop_reading();
    state_->stdout_reader.join();
    state_->stderr_reader.join();
    std::lock_guard lock(state_->child_mutex);
    state_->child.reset();  // reaps a child that was not waited for
}

std::error_code StreamingChild::write_input(std::string_view bytes) {
    const int fd = state_->child->stdin_pipe.get();
    if (fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
        const ssize_t written = write_without_sigpipe(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written == 0) return std::make_error_code(std::errc::io_error);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return last_error();
        // A full pipe: wait until the child reads, or until the reading stops (a process that
        // left the group may hold the pipe open without ever reading it).
        std::array<pollfd, 2> fds = {pollfd{fd, POLLOUT, 0}, pollfd{state_->stop_readers.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return last_error();
        if (fds[1].revents != 0) return std::make_error_code(std::errc::operation_canceled);
    }
    return {};
}

void StreamingChild::close_input() { state_->child->stdin_pipe.reset(); }

std::optional<StreamedLine> StreamingChild::next_line(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return state_->channel.receive(deadline);
}

bool StreamingChild::output_finished() const { return state_->channel.finished(); }

void StreamingChild::stop_reading() {
    state_->channel.receiver_done();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(state_->stop_readers.get(), &one, sizeof one);
}

void StreamingChild::kill() {
    std::lock_guard lock(state_->child_mutex);
    if (!state_->status) state_->child->kill();
}

ExitStatus StreamingChild::wait() {
    state_->child->wait_until_ended();
    std::lock_guard lock(state_->child_mutex);
    if (!state_->status) state_->status = state_->child->wait();
    return *state_->status;
}

std::optional<ExitStatus> StreamingChild::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        {
            std::lock_guard lock(state_->child_mutex);
            if (!state_->status) state_->status = state_->child->try_wait();
            if (state_->status) return state_->status;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
        // Short polls: the grace periods this serves last about a second.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    }
}

int StreamingChild::pid() const { return state_->child->pid(); }

}  // namespace plumewise::foundation::process
