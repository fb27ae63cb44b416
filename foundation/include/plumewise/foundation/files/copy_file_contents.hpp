#pragma once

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

/// Writes all of `bytes` to the open file `fd`, however many writes that takes. Returns the
/// failure, none on success.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace plumewise::foundation::files
