#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace plumewise::testing {

/// A loopback port that accepts every connection and closes it at once, before any reply: an
/// endpoint that is there but answers nothing. It stops when the object goes away.
class ClosingListener {
public:
    ClosingListener();
    ~ClosingListener();
    ClosingListener(const ClosingListener&) = delete;
    ClosingListener& operator=(const ClosingListener&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:{port}".
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// How many connections it took so far.
    int accepted() const { return accepted_; }

private:
    int socket_ = -1;
    int port_ = -1;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace plumewise::testing
