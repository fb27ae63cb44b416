#pragma once

#include <sys/types.h>

#include <cstddef>

namespace plumewise::foundation::process {

/// write(2) to a child's input pipe that gives EPIPE instead of a SIGPIPE ending this process
/// when the child no longer reads; errno is the write's.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size);

}  // namespace plumewise::foundation::process
