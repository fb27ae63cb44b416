#include "model/digest_read_ahead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"
#include "plumewise/foundation/platform/usable_processors.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

// Larger files are streamed by the hashing thread, so memory stays bounded by the window.
constexpr std::uint64_t kWholeReadLimit = 1 << 20;
// How many files the helpers may read beyond the one being hashed.
constexpr std::size_t kWindow = 64;
constexpr std::size_t kMaxHelpers = 3;
// Fewer files are read by the hashing thread alone: starting helpers would cost more than they
// save.
constexpr std::size_t kHelpedFrom = 16;

// Reads until the end of the file; false when it holds more or fewer than `size` bytes.
bool read_exactly(int fd, std::string& bytes, std::uint64_t size) {
    // One byte of room past the size, so that a file that grew shows it.
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_io_from_errno();
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
        if (filled > size) return false;
    }
    bytes.resize(filled);
    return filled == size;
}

struct Outcome {
    SizedFile file;
    std::exception_ptr failure;
};

Outcome read_outcome(const std::string& path, const AfterSizeRead& after_size_read, std::string buffer) {
    try {
        return {open_sized(path, after_size_read, std::move(buffer)), nullptr};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

SizedFile unwrap(Outcome outcome) {
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return std::move(outcome.file);
}

}  // namespace

void changed_while_hashed(const fs::path& path) {
    throw ServiceError::validation(path.string() + " changed while its content digest was computed; retry");
}

SizedFile open_sized(const std::string& path, const AfterSizeRead& after_size_read, std::string buffer) {
    foundation::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw_io_from_errno();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_io_from_errno();
    SizedFile file{.size = static_cast<std::uint64_t>(info.st_size), .bytes = std::move(buffer)};
    if (after_size_read) after_size_read(fs::path(path));
    if (file.size > kWholeReadLimit) {
        file.stream = std::move(fd);
    } else if (!read_exactly(fd.get(), file.bytes, file.size)) {
        changed_while_hashed(fs::path(path));
    }
    return file;
}

// Shared with the helper tasks, which may start after the read-ahead has gone. Wake-ups are
// few and aimed: a helper wakes the hashing thread only for the file it waits for, and the
// hashing thread wakes blocked helpers only once half the window has room again.
struct DigestReadAhead::State {
    std::vector<std::string> paths;
    AfterSizeRead after_size_read;
    std::mutex mutex;
    std::condition_variable ready;  // the awaited file is read
    std::condition_variable room;   // the window has room, or the read-ahead stops
    std::vector<std::optional<Outcome>> outcomes;
    std::size_t next = 0;                    // the first file nobody has started on
    std::size_t taken = 0;                   // files handed to the hashing
    std::size_t reading = 0;                 // helpers inside a read
    std::size_t blocked = 0;                 // helpers waiting for room
    std::optional<std::size_t> awaited;      // the file the hashing thread waits for
    // Buffers of files already hashed. Reusing them keeps each read off freshly mapped pages,
    // which the helpers' allocator would otherwise hand out and take back for every file.
    std::vector<std::string> spares;
    bool stopping = false;

    bool has_room() const { return next < taken + kWindow; }

    std::string spare() {
        if (spares.empty()) return {};
        std::string buffer = std::move(spares.back());
        spares.pop_back();
        return buffer;
    }

    void help() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!stopping && next < paths.size() && !has_room()) {
                ++blocked;
                room.wait(lock, [&] { return stopping || next >= paths.size() || has_room(); });
                --blocked;
            }
            if (stopping || next >= paths.size()) break;
            const std::size_t index = next++;
            ++reading;
            std::string buffer = spare();
            lock.unlock();
            Outcome outcome = read_outcome(paths[index], after_size_read, std::move(buffer));
            lock.lock();
            --reading;
            outcomes[index] = std::move(outcome);
            if (awaited == index || (stopping && reading == 0)) ready.notify_one();
        }
    }
};

DigestReadAhead::DigestReadAhead(std::vector<std::string> paths, AfterSizeRead after_size_read)
    : state_(std::make_shared<State>()) {
    state_->paths = std::move(paths);
    state_->after_size_read = std::move(after_size_read);
    state_->outcomes.resize(state_->paths.size());
    if (state_->paths.size() < kHelpedFrom) return;
    const std::size_t cores = std::max<std::size_t>(2, foundation::platform::usable_processor_count());
    const std::size_t helpers = std::min(kMaxHelpers, cores - 1);
    try {
        for (std::size_t i = 0; i < helpers; ++i) runtime::post_blocking([state = state_] { state->help(); });
    } catch (const std::exception&) {
        // Without helpers the hashing thread reads every file itself.
    }
}

DigestReadAhead::~DigestReadAhead() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->room.notify_all();
    // A helper still reading may call after_size_read, which belongs to the caller.
    state_->ready.wait(lock, [&] { return state_->reading == 0; });
}

SizedFile DigestReadAhead::take(std::size_t index) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    // Rather than sleep while a helper reads the awaited file, the hashing thread reads the next
    // file nobody has started on: for small files, waking a sleeping thread costs more than a read.
    while (!state.outcomes[index] && state.next < state.paths.size() && state.has_room()) {
        const std::size_t ahead = state.next++;
        std::string buffer = state.spare();
        lock.unlock();
        Outcome outcome = read_outcome(state.paths[ahead], state.after_size_read, std::move(buffer));
        lock.lock();
        state.outcomes[ahead] = std::move(outcome);
    }
    if (!state.outcomes[index]) {
        state.awaited = index;
        state.ready.wait(lock, [&] { return state.outcomes[index].has_value(); });
        state.awaited.reset();
    }
    Outcome outcome = std::move(*state.outcomes[index]);
    state.outcomes[index].reset();
    state.taken = index + 1;
    if (state.blocked > 0 && state.next + kWindow / 2 <= state.taken + kWindow) state.room.notify_all();
    return unwrap(std::move(outcome));
}

void DigestReadAhead::recycle(std::string buffer) {
    const std::lock_guard lock(state_->mutex);
    if (state_->spares.size() < kWindow + kMaxHelpers) state_->spares.push_back(std::move(buffer));
}

}  // namespace plumewise::core::model
