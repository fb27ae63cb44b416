#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "plumewise/testing/stream_capture.hpp"

namespace plumewise::framework::app {

/// While alive, standard error (fd 2) is the given descriptor; `release` restores it.
class StderrRedirect : public plumewise::testing::DescriptorRedirect {
public:
    explicit StderrRedirect(int fd) : DescriptorRedirect(stderr, STDERR_FILENO, fd) {}
};

/// A pseudo-terminal in raw mode: what is written to its terminal side can be read back.
class Pty {
public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (terminal_ < 0) throw std::runtime_error("no pty terminal");
        termios mode{};
        ::tcgetattr(terminal_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal_, TCSANOW, &mode);
    }
    ~Pty() {
        ::close(terminal_);
        ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int terminal() const { return terminal_; }

    /// Everything written to the terminal side so far.
    std::string read_available() const {
        std::string text;
        pollfd ready{.fd = master_, .events = POLLIN, .revents = 0};
        while (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

private:
    int master_;
    int terminal_ = -1;
};

}  // namespace plumewise::framework::app
