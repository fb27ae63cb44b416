#pragma once

// A client connection as the HTTP library reads and writes it, starting with the bytes already
// read while its request head was awaited. Reads go through a buffer of our own, so that the
// bytes read past one request stay with the connection for the next.

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

namespace plumewise::framework::api {

struct StreamTimeouts {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
};

class SocketStream final : public httplib::Stream {
public:
    /// Over the non-blocking `socket`, which the stream does not own.
    SocketStream(int socket, std::string buffered, StreamTimeouts timeouts);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

    /// The bytes read from the socket and not yet taken by a read.
    std::string take_buffered();

    /// From now on a read that would wait past `deadline` fails at once, for a body that must
    /// arrive whole by then however steadily it trickles.
    void set_read_deadline(std::chrono::steady_clock::time_point deadline);
    /// Whether a read failed because the deadline had passed.
    bool deadline_passed() const { return deadline_passed_; }

private:
    std::chrono::milliseconds read_wait() const;

    int socket_;
    std::string buffered_;
    std::size_t taken_ = 0;
    StreamTimeouts timeouts_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    mutable bool deadline_passed_ = false;
};

/// Waits up to `limit` for `events` (POLLIN, POLLOUT) on `socket`; true when they came.
bool wait_for(int socket, short events, std::chrono::milliseconds limit);

/// The numeric address and port of `address`.
void numeric_address(const sockaddr* address, socklen_t length, std::string& ip, int& port);

}  // namespace plumewise::framework::api
