#include "plumewise/foundation/process/streaming_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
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

// The messages of one stream as it is read: each read's complete lines as one block, so that a
// stream of short lines costs one copy and one hand-over per read, never one per line. A line
// begun in an earlier read, or one that may pass the line limit, goes through the line splitter.
class BlockCollector {
public:
    BlockCollector(ChildStream stream, std::size_t line_limit) : stream_(stream), line_limit_(line_limit), splitter_(line_limit) {}

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = splitter_.pending() == 0 ? last_line_end(bytes) : bytes.find('\n');
            if (end == std::string_view::npos) {
                splitter_.feed(bytes, *this);
                return;
            }
            const std::string_view lines = bytes.substr(0, end + 1);
            bytes.remove_prefix(end + 1);
            if (splitter_.pending() == 0 && lines.size() <= line_limit_) {
                block_.append(lines);  // whole lines, none of them past the limit
            } else {
                splitter_.feed(lines, *this);
            }
        }
    }

    void finish() { splitter_.finish(*this); }

    // The splitter's lines.
    bool operator()(std::string_view line, std::size_t cut) {
        if (cut == 0) {
            block_.append(line);
            return true;
        }
        return (*this)(std::string(line), cut);
    }
    bool operator()(std::string&& line, std::size_t cut) {
        if (cut == 0 && !block_.empty()) {
            block_.append(line);
            return true;
        }
        // A cut line is a message of its own, so that its count stays with it.
        close_block();
        batch_.push_back({.stream = stream_, .bytes = std::move(line), .cut = cut});
        return true;
    }

    /// What was collected since the last call.
    std::vector<StreamedLine>& batch() {
        close_block();
        return batch_;
    }

private:
    static std::size_t last_line_end(std::string_view bytes) {
        const void* found = ::memrchr(bytes.data(), '\n', bytes.size());
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : std::string_view::npos;
    }

    void close_block() {
        if (!block_.empty()) batch_.push_back({.stream = stream_, .bytes = std::exchange(block_, {})});
    }

    ChildStream stream_;
    std::size_t line_limit_;
    text::LineSplitter splitter_;
    std::string block_;
    std::vector<StreamedLine> batch_;
};

// The bytes a pipe holds at most: all that a child that has ended can have left in it.
std::size_t pipe_capacity(int fd, std::size_t fallback) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? static_cast<std::size_t>(size) : fallback;
}

// One output stream: large reads split into blocks of lines, until the end of the stream or a stop.
// Once the child has ended, only what it left in the pipe is read: a process it left running that
// holds the pipe open (a server started in the background, say) neither holds the run nor adds to it.
struct StreamReader {
    // Reads this large take a fast writer's output in few calls; the pipe is widened to match.
    static constexpr std::size_t kReadSize = 1024 * 1024;

    ChildStream stream;
    files::UniqueFd pipe;
    int stop_fd;
    int exit_fd;  // readable once the child has ended; -1 when the system cannot tell
    std::size_t line_limit;
    LineChannel& channel;

    void run() {
        BlockCollector collect(stream, line_limit);
        // Best effort: a pipe that cannot grow is read as it is.
        ::fcntl(pipe.get(), F_SETPIPE_SZ, static_cast<int>(kReadSize));
        std::vector<char> buffer(kReadSize);
        std::optional<std::size_t> left_after_exit;  // set once the child has ended
        while (true) {
            std::array<pollfd, 3> fds = {pollfd{pipe.get(), POLLIN, 0}, pollfd{stop_fd, POLLIN, 0},
                                         pollfd{left_after_exit ? -1 : exit_fd, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), left_after_exit ? 0 : -1) < 0) {
                if (errno == EINTR) continue;
                send_error();
                break;
            }
            if (fds[1].revents != 0) break;
            if (fds[2].revents != 0) {
                left_after_exit = pipe_capacity(pipe.get(), kReadSize);
                continue;
            }
            if (fds[0].revents == 0) {
                if (!left_after_exit) continue;
                end_stream(collect);  // the pipe is empty and its writer gone
                break;
            }
            const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got < 0) {
                send_error();
                break;
            }
            if (got == 0) {
                end_stream(collect);
                break;
            }
            const auto size = static_cast<std::size_t>(got);
            collect.feed(std::string_view(buffer.data(), size));
            if (left_after_exit) {
                // More than the pipe could hold at the end: another process writes on.
                *left_after_exit -= std::min(size, *left_after_exit);
                if (*left_after_exit == 0) {
                    end_stream(collect);
                    break;
                }
            }
            if (!channel.send(collect.batch())) break;
        }
        pipe.reset();
        channel.sender_done();
    }

    void end_stream(BlockCollector& collect) {
        collect.finish();
        channel.send(collect.batch());
    }

    void send_error() {
        const std::error_code error = last_error();
        std::vector<StreamedLine> message{StreamedLine{.stream = stream, .read_error = error}};
        channel.send(message);
    }
};

// A descriptor that becomes readable when the child ends; none where the system has no such thing.
files::UniqueFd child_exit_fd(int pid) { return files::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

}  // namespace

struct StreamingChild::State {
    std::unique_ptr<RunningChild> child;
    std::mutex child_mutex;  // kill and reap never overlap, so a kill never reaches a reused pid
    std::optional<ExitStatus> status;  // set once reaped
    files::UniqueFd stop_readers;
    files::UniqueFd child_exit;
    LineChannel channel{2};
    std::thread stdout_reader;
    std::thread stderr_reader;
    // The lines of a block not yet given by next_line.
    std::optional<StreamedLine> block;
    std::size_t block_offset = 0;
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
    state_->child_exit = child_exit_fd(child.pid());
    const int exit_fd = state_->child_exit.get();
    auto start_reader = [&](ChildStream stream, files::UniqueFd& pipe) {
        return std::thread([reader = StreamReader{stream, std::move(pipe), stop_fd, exit_fd, line_limit, state_->channel}]() mutable {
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

std::optional<StreamedLine> StreamingChild::next_block(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (state_->block) {
        StreamedLine rest = std::move(*state_->block);
        rest.bytes.erase(0, state_->block_offset);
        state_->block.reset();
        return rest;
    }
    return state_->channel.receive(deadline);
}

std::optional<StreamedLine> StreamingChild::next_line(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_->block) {
        state_->block = state_->channel.receive(deadline);
        state_->block_offset = 0;
        if (!state_->block) return std::nullopt;
    }
    StreamedLine& block = *state_->block;
    const std::size_t offset = state_->block_offset;
    const std::size_t end = block.bytes.find('\n', offset);
    if (end == std::string::npos || end + 1 == block.bytes.size()) {  // the block's last line
        StreamedLine line = std::move(block);
        state_->block.reset();
        if (offset > 0) line.bytes.erase(0, offset);
        return line;
    }
    state_->block_offset = end + 1;
    StreamedLine line{.stream = block.stream, .bytes = block.bytes.substr(offset, end + 1 - offset)};
    return line;
}

bool StreamingChild::output_finished() const { return !state_->block && state_->channel.finished(); }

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
