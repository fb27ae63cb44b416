#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "plumewise/testing/stream_capture.hpp"

namespace plumewise::cli::testing {

/// While alive, standard output and standard error go to files; `out()` and `err()` read what
/// was written so far.
class StreamCapture {
public:
    StreamCapture() : out_(stdout, STDOUT_FILENO), err_(stderr, STDERR_FILENO) {}

    std::string out() const { return out_.text(); }
    std::string err() const { return err_.text(); }

private:
    plumewise::testing::CapturedStream out_;
    plumewise::testing::CapturedStream err_;
};

}  // namespace plumewise::cli::testing
