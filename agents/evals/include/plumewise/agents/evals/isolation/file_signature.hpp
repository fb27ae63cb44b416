#pragma once

// What a file's inode says about it. A write always moves the change time, which no tool can set
// back, so a file whose signature is unchanged still has the bytes it had when the signature was
// taken, unless it was written within the clock's granularity of that moment (a "racy" file).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace plumewise::agents::evals::isolation {

struct FileSignature {
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;
    bool operator==(const FileSignature&) const = default;
};

/// The signature of `path` itself (a link is not followed); none when it cannot be read.
std::optional<FileSignature> read_signature(const std::filesystem::path& path);

/// The signature of an open file; none when it cannot be read.
std::optional<FileSignature> read_signature(int fd);

/// The wall clock in nanoseconds, for the moment a snapshot's signatures are taken.
std::int64_t signature_moment();

/// Whether a write after `moment` could leave `signature` as it is: its modification or change
/// time is not older than `moment` by the time stamps' granularity (the kernel's clock tick, or
/// two seconds on a file system that keeps whole seconds).
bool is_racy(const FileSignature& signature, std::int64_t moment);

}  // namespace plumewise::agents::evals::isolation
