/*
 * Collects output lines in one string behind a mutex, so that lines appended from several threads
 * stay whole.
 */
#include "plumewise/framework/command/capture_buffer.hpp"

#include <utility>

namespace plumewise::framework::command {

void CaptureBuffer::append_line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    bytes_.append(text);
    bytes_.push_back('\n');
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::string CaptureBuffer::take() {
    const std::lock_guard lock(mutex_);
    // Reading and emptying happen under the same lock, so a line appended meanwhile is neither
    // lost nor returned twice.
    return std::exchange(bytes_, {});
}

}  // namespace plumewise::framework::command
