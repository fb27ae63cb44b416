#pragma once

// A file's stat signature: what the file system says of a file without reading it. A write changes
// the change time, which no tool a user runs can set back, so an unchanged signature means
// unchanged bytes, except for a file written within the time granularity of the moment its
// signature was taken: such a "racy" file must be read again.

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace plumewise::foundation::files {

struct StatSignature {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;

    bool operator==(const StatSignature&) const = default;
};

StatSignature stat_signature(const struct stat& status);

/// The signature of the entry `name` in the folder `folder_fd` (AT_FDCWD for a path), never
/// through a link; none when it cannot be taken.
std::optional<StatSignature> stat_signature_at(int folder_fd, const char* name);

/// The signature of an open file; none when it cannot be taken.
std::optional<StatSignature> stat_signature_of(int fd);

/// The clock a signature's moment is read from, in nanoseconds since the epoch.
std::int64_t signature_clock_now();

/// While it lives, signature_clock_now reads `ahead_ns` later than the wall clock: files a test
/// wrote a moment before (their modification times put back) count as settled, as they would
/// once that much time had passed. One at a time.
class SignatureClockAhead {
public:
    explicit SignatureClockAhead(std::int64_t ahead_ns);
    ~SignatureClockAhead();
    SignatureClockAhead(const SignatureClockAhead&) = delete;
    SignatureClockAhead& operator=(const SignatureClockAhead&) = delete;
};

/// True when `signature`, taken at `taken_at_ns` (signature_clock_now before it was taken), may
/// miss a later write: its modification or change time is not older than that moment by the time
/// stamps' granularity (two seconds where its times carry no nanoseconds, else the tick of the
/// coarse clock the kernel stamps files with).
bool is_racy(const StatSignature& signature, std::int64_t taken_at_ns);

}  // namespace plumewise::foundation::files
