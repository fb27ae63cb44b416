/*
 * Captures the identity, size, mode and times of a file and tells whether those times are too
 * recent to be relied on. A signature that is_racy rejects could stay the same through another
 * write, so equal signatures would not prove equal content.
 */
#include "plumewise/agents/evals/isolation/file_signature.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace plumewise::agents::evals::isolation {

namespace {

constexpr std::int64_t kNanoseconds = 1'000'000'000;
// FAT keeps modification times to two seconds; other file systems without nanoseconds keep one.
constexpr std::int64_t kWholeSecondGranularity = 2 * kNanoseconds;

std::int64_t nanoseconds(const timespec& time) { return time.tv_sec * kNanoseconds + time.tv_nsec; }

FileSignature signature_of(const struct stat& status) {
    return {.size = static_cast<std::uintmax_t>(status.st_size),
            .mtime_ns = nanoseconds(status.st_mtim),
            .ctime_ns = nanoseconds(status.st_ctim),
            .inode = static_cast<std::uint64_t>(status.st_ino),
            .device = static_cast<std::uint64_t>(status.st_dev),
            .mode = static_cast<std::uint32_t>(status.st_mode)};
}

// File times come from the kernel's coarse clock, so two writes within one of its ticks can get
// the same time stamp.
std::int64_t clock_tick() {
    // Asked once and kept. If the clock gives no resolution, 10 ms is used. The minimum of 1 keeps
    // a time equal to `moment` racy under the strict comparison in is_racy.
    static const std::int64_t tick = [] {
        timespec resolution{};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kNanoseconds / 100;
        return std::max<std::int64_t>(nanoseconds(resolution), 1);
    }();
    return tick;
}

}  // namespace

std::optional<FileSignature> read_signature(const std::filesystem::path& path) {
    struct stat status {};
    // lstat describes a symbolic link itself, not its target. Any error, not just a missing file,
    // gives no signature.
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return signature_of(status);
}

std::optional<FileSignature> read_signature(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return signature_of(status);
}

std::int64_t signature_moment() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// `moment` has to come from the same clock as file times, as signature_moment does. The later time
// decides, so a modification time set back by hand is still caught by the change time. With whole
// seconds and a moment of 10 s the cutoff is 8 s: a file of 9 s is racy, one of 8 s is not.
bool is_racy(const FileSignature& signature, std::int64_t moment) {
    const bool whole_seconds = signature.mtime_ns % kNanoseconds == 0 && signature.ctime_ns % kNanoseconds == 0;
    const std::int64_t granularity = whole_seconds ? kWholeSecondGranularity : clock_tick();
    return std::max(signature.mtime_ns, signature.ctime_ns) > moment - granularity;
}

}  // namespace plumewise::agents::evals::isolation
