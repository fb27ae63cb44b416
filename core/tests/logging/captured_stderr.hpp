#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "plumewise/testing/stream_capture.hpp"

namespace plumewise::core::test {

/// While alive, standard error goes to a scratch file; `text` restores it and returns what was
/// written, so a test can count the log lines an operation printed.
class CapturedStderr {
public:
    CapturedStderr() : stream_(stderr, STDERR_FILENO) {}

    std::string text() {
        stream_.release();
        return stream_.text();
    }

private:
    plumewise::testing::CapturedStream stream_;
};

/// How often `needle` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

}  // namespace plumewise::core::test
