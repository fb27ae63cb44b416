#pragma once

// A client of a loopback server on a bare socket, for what a library client would not send: a
// head trickled line by line, a chunked body that never ends, many connections from one address.

#include <chrono>
#include <string>
#include <string_view>

namespace plumewise::testing {

class RawConnection {
public:
    /// Connects to 127.0.0.1:`port` from the loopback address `source`; reads wait at most `wait`.
    explicit RawConnection(int port, const std::string& source = "127.0.0.1",
                           std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return socket_ >= 0; }
    /// False once the server no longer takes bytes.
    bool send(std::string_view bytes);
    /// What the server has sent so far, without waiting.
    std::string received_now();
    /// What the server sends until it closes the connection or `wait` passes without a byte.
    std::string read_until_closed();
    /// One answer: its head and its Content-Length body, or what came before the wait ran out.
    std::string read_answer();

private:
    int socket_ = -1;
    std::string pending_;
};

/// The body of a chunked request that sends `text` as one chunk.
std::string chunk(std::string_view text);

}  // namespace plumewise::testing
