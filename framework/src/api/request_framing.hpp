#pragma once

// Where one request ends in the bytes of its connection: the length of its head and how its body
// is framed, read before any worker takes it. A chunked body is framed on every method, so that
// it is never read as further requests.

#include <cstddef>
#include <optional>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// A head ends at its first empty line.
bool head_complete(std::string_view bytes);

struct RequestFraming {
    enum class Body { None, Length, Chunked };
    std::size_t head_length = 0;  ///< the head with its empty line
    Body body = Body::None;
    std::size_t length = 0;  ///< of a Body::Length body
    bool expects_continue = false;  ///< "Expect: 100-continue" with a body to come
    std::optional<Response> refused;  ///< the answer, when the head cannot be framed or is refused
};

/// The framing of the complete head at the start of `bytes`: a Content-Length that is not a
/// plain decimal, or more than one, is refused with 400, one above `max_body` with 413; a
/// transfer coding other than chunked with 501.
RequestFraming frame_request(std::string_view bytes, std::size_t max_body);

/// Follows a chunked body as its bytes arrive, to where it ends.
class ChunkedBodyScan {
public:
    enum class State { More, Done, TooLarge, Malformed };

    explicit ChunkedBodyScan(std::size_t max_body) : max_body_(max_body) {}

    /// Goes on through `body` (the bytes after the head, more of them each time); Done once the
    /// last chunk and the trailer have come, TooLarge as soon as the chunks pass the cap.
    State scan(std::string_view body);
    /// The length of the whole body as sent, once Done.
    std::size_t end() const { return at_; }

private:
    enum class Part { SizeLine, Data, Trailer };

    std::size_t max_body_;
    Part part_ = Part::SizeLine;
    std::size_t at_ = 0;
    std::size_t chunk_left_ = 0;
    std::size_t decoded_ = 0;
};

}  // namespace plumewise::framework::api
