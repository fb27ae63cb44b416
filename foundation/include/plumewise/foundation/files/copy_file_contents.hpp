#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace plumewise::foundation::files {

/// Copies the bytes of the open file `from_fd`, from its offset to its end, to the open file `to_fd`:
/// as a shared clone where the file system makes them, else inside the kernel, else by reading
/// and writing. Returns the failure of the copy, none on success.
std::error_code copy_file_contents(int from_fd, int to_fd);

/// Makes the open file `to_fd` a clone of the open file `from_fd`, sharing its blocks; false where
/// the file system makes no clones (nothing is copied then).
bool clone_file_contents(int from_fd, int to_fd);

/// What a caller that copies many files knows of each pair from its own stats: the devices of
/// the two files and the source's size.
struct KnownCopy {
    std::uint64_t from_device = 0;
    std::uint64_t to_device = 0;
    std::uint64_t size = 0;
};

/// clone_file_contents, asking the kernel only once for a pair of devices whose file systems
/// make no clones: the answer holds for every file between them.
bool clone_file_contents(int from_fd, int to_fd, const KnownCopy& known);

/// copy_file_contents of a file of `known.size` bytes from its offset: the clone is tried once
/// per pair of devices, and the copy stops once that many bytes are copied. A source that grew
/// meanwhile is copied as far as that size; the callers' signatures tell that it changed.
std::error_code copy_file_contents(int from_fd, int to_fd, const KnownCopy& known);

/// Writes all of `bytes` to the open file `fd`, however many writes that takes. Returns the
/// failure, none on success.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace plumewise::foundation::files
