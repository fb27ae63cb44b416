#include "plumewise/foundation/files/stat_signature.hpp"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <atomic>

namespace plumewise::foundation::files {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// File systems that keep whole seconds (or two, as FAT does).
constexpr std::int64_t kCoarseGranularity = 2 * kNanosecondsPerSecond;

std::atomic<std::int64_t> clock_ahead_ns{0};

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + static_cast<std::int64_t>(time.tv_nsec);
}

// File times come from the kernel's coarse clock, so two writes within one of its ticks can get
// the same time stamp.
std::int64_t clock_tick() {
    static const std::int64_t tick = [] {
        struct timespec resolution {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kNanosecondsPerSecond / 100;
        return std::max<std::int64_t>(nanoseconds(resolution), 1);
    }();
    return tick;
}

}  // namespace

StatSignature stat_signature(const struct stat& status) {
    return {.size = static_cast<std::uint64_t>(status.st_size),
            .mtime_ns = nanoseconds(status.st_mtim),
            .ctime_ns = nanoseconds(status.st_ctim),
            .inode = static_cast<std::uint64_t>(status.st_ino),
            .device = static_cast<std::uint64_t>(status.st_dev),
            .mode = static_cast<std::uint32_t>(status.st_mode)};
}

std::optional<StatSignature> stat_signature_at(int folder_fd, const char* name) {
    struct stat status {};
    if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return stat_signature(status);
}

std::optional<StatSignature> stat_signature_of(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return stat_signature(status);
}

std::int64_t signature_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now) + clock_ahead_ns.load(std::memory_order_relaxed);
}

SignatureClockAhead::SignatureClockAhead(std::int64_t ahead_ns) { clock_ahead_ns.store(ahead_ns); }

SignatureClockAhead::~SignatureClockAhead() { clock_ahead_ns.store(0); }

bool is_racy(const StatSignature& signature, std::int64_t taken_at_ns) {
    const bool whole_seconds =
        signature.mtime_ns % kNanosecondsPerSecond == 0 && signature.ctime_ns % kNanosecondsPerSecond == 0;
    const std::int64_t granularity = whole_seconds ? kCoarseGranularity : clock_tick();
    // The change time too: a write whose modification time was put back within the same tick.
    return std::max(signature.mtime_ns, signature.ctime_ns) > taken_at_ns - granularity;
}

}  // namespace plumewise::foundation::files
