#include "plumewise/foundation/files/stat_signature.hpp"

#include <fcntl.h>
#include <time.h>

namespace plumewise::foundation::files {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// File systems that keep whole seconds (or two, as FAT does).
constexpr std::int64_t kCoarseGranularity = 2 * kNanosecondsPerSecond;
// The kernel stamps files from a clock that lags the real one by up to a tick; a wide margin
// costs only a re-read of files written in the moments before.
constexpr std::int64_t kFineGranularity = kNanosecondsPerSecond / 10;

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + static_cast<std::int64_t>(time.tv_nsec);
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

std::int64_t signature_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool is_racy(const StatSignature& signature, std::int64_t taken_at_ns) {
    const bool whole_seconds =
        signature.mtime_ns % kNanosecondsPerSecond == 0 && signature.ctime_ns % kNanosecondsPerSecond == 0;
    const std::int64_t granularity = whole_seconds ? kCoarseGranularity : kFineGranularity;
    return signature.mtime_ns > taken_at_ns - granularity;
}

}  // namespace plumewise::foundation::files
