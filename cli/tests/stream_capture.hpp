#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::testing {

/// While alive, standard output and standard error go to files; `out()` and `err()` read what
/// was written so far.
class StreamCapture {
public:
    StreamCapture() : out_(redirect(stdout, STDOUT_FILENO, "out")), err_(redirect(stderr, STDERR_FILENO, "err")) {}
    ~StreamCapture() {
        restore(stdout, STDOUT_FILENO, out_);
        restore(stderr, STDERR_FILENO, err_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string out() const { return read(stdout, "out"); }
    std::string err() const { return read(stderr, "err"); }

private:
    int redirect(std::FILE* stream, int fd, const char* name) {
        std::fflush(stream);
        const int saved = ::dup(fd);
        std::FILE* file = std::fopen((dir_.path() / name).c_str(), "w");
        ::dup2(::fileno(file), fd);
        std::fclose(file);
        return saved;
    }
    static void restore(std::FILE* stream, int fd, int saved) {
        std::fflush(stream);
        ::dup2(saved, fd);
        ::close(saved);
    }
    std::string read(std::FILE* stream, const char* name) const {
        std::fflush(stream);
        std::ifstream file(dir_.path() / name, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    plumewise::testing::ScratchDir dir_;
    int out_;
    int err_;
};

}  // namespace plumewise::cli::testing
