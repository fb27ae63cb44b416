#pragma once

// A client connection as the HTTP library reads and writes it while it serves one request: reads
// give the bytes of that request, read whole beforehand (connection_gate.hpp), and then the end;
// writes go to the socket.

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

namespace plumewise::framework::api {

class SocketStream final : public httplib::Stream {
public:
    /// Over the non-blocking `socket`, which the stream does not own; a write that cannot go on
    /// for `write_timeout` fails.
    SocketStream(int socket, std::string request, std::chrono::milliseconds write_timeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    int socket_;
    std::string request_;
    std::size_t taken_ = 0;
    std::chrono::milliseconds write_timeout_;
};

/// Waits up to `limit` for `events` (POLLIN, POLLOUT) on `socket`; true when they came.
bool wait_for(int socket, short events, std::chrono::milliseconds limit);

/// The numeric address and port of `address`.
void numeric_address(const sockaddr* address, socklen_t length, std::string& ip, int& port);

}  // namespace plumewise::framework::api
