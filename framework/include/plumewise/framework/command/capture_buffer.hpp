#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace plumewise::framework::command {

/// The bytes a run prints while its output is captured (JSON mode): shared by the run loop, the
/// handler and every thread the handler starts. Each append takes the lock, so lines never
/// interleave; an append never fails because of another holder of the lock.
class CaptureBuffer {
public:
    /// Appends `text` and a line break.
    void append_line(std::string_view text);
    /// A copy of everything appended so far.
    std::string contents() const;
    /// Everything appended so far; the buffer is empty afterwards.
    std::string take();

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

}  // namespace plumewise::framework::command
