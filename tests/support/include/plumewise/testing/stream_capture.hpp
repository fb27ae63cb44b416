#pragma once

// Pointing a standard stream's descriptor elsewhere for a while, so that a test reads what the
// code under test wrote there (its C and C++ streams alike, child processes included).

#include <cstdio>
#include <filesystem>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// While alive (or until `release`), descriptor `fd`, the one of `stream`, refers to what `target`
/// refers to; the stream is flushed at both ends.
class DescriptorRedirect {
public:
    DescriptorRedirect(std::FILE* stream, int fd, int target);
    ~DescriptorRedirect() { release(); }
    DescriptorRedirect(const DescriptorRedirect&) = delete;
    DescriptorRedirect& operator=(const DescriptorRedirect&) = delete;

    void release();

private:
    std::FILE* stream_;
    int fd_;
    int saved_;
};

/// While alive (or until `release`), a standard stream goes to a scratch file; `text` reads what
/// was written so far, also after the release.
class CapturedStream {
public:
    CapturedStream(std::FILE* stream, int fd);
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::string text() const;
    void release() { redirect_.release(); }

private:
    std::filesystem::path path() const { return dir_.path() / "captured"; }
    static int opened(const std::filesystem::path& path);

    std::FILE* stream_;
    ScratchDir dir_;
    int file_;
    DescriptorRedirect redirect_;
};

}  // namespace plumewise::testing
