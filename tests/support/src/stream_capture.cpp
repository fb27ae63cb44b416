/*
 * Sends a stdio stream's descriptor to a file with dup2, keeping a duplicate of the old target for
 * release() to restore.
 */
#include "plumewise/testing/stream_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace plumewise::testing {

DescriptorRedirect::DescriptorRedirect(std::FILE* stream, int fd, int target) : stream_(stream), fd_(fd) {
    // Text buffered earlier belongs to the old target, so it must leave before the switch.
    std::fflush(stream_);
    saved_ = ::dup(fd_);
    ::dup2(target, fd_);
}

void DescriptorRedirect::release() {
    // A negative saved_ marks nothing to restore, which makes a repeated call harmless.
    if (saved_ < 0) return;
    std::fflush(stream_);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
}

int CapturedStream::opened(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

// file_ can be closed at once, since dup2 leaves fd its own reference to the open file.
CapturedStream::CapturedStream(std::FILE* stream, int fd)
    : stream_(stream), file_(opened(path())), redirect_(stream, fd, file_) {
    ::close(file_);
}

std::string CapturedStream::text() const {
    // Without this, text still in the stream's buffer would be absent from the file.
    std::fflush(stream_);
    return read_file(path());
}

}  // namespace plumewise::testing
