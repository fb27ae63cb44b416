/*
 * Finds where a request ends in the raw bytes of a connection. Once head_complete holds,
 * frame_request parses the head and yields either a refusal or a body framing: none, a fixed
 * length, or chunked. A chunked body is then followed by ChunkedBodyScan, which keeps its position
 * between calls while more bytes arrive. Both ways of sending a body are held to the same kind of
 * cap, max_body.
 */
#include "api/request_framing.hpp"

#include <algorithm>
#include <charconv>

#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/framework/api/header_lines.hpp"

namespace plumewise::framework::api {

namespace {

// A chunk-size or trailer line longer than this is no chunked body.
constexpr std::size_t kMaxFramingLine = 16 * 1024;

Response body_too_large() { return Response::text(413, "Request body is too large"); }

// A trailing "\r" counts as blank because lines are cut at "\n" alone, which leaves it at the end.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The header lines of a head, the request line and the empty line left out.
Headers header_lines(std::string_view head) {
    Headers headers;
    // Starting at the first "\n" skips the request line.
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t end = head.find('\n', at + 1);
        const std::string_view line = head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        at = end;
        const std::size_t colon = line.find(':');
        // Also drops the closing empty line, which is just "\r" here.
        if (colon == std::string_view::npos) continue;
        headers.emplace(std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1))));
    }
    return headers;
}

// The framing a Content-Length value gives: only a plain decimal is a length.
RequestFraming length_framing(std::string_view value, std::size_t max_body) {
    RequestFraming framing;
    // Checked before parsing so that the two refusals stay apart: "12x" or "-1" is a 400, while
    // digits too many for size_t reach from_chars and become a 413.
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        framing.refused = Response::text(400, "Bad Request: Content-Length must be a decimal number");
        return framing;
    }
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size() || length > max_body) {
        framing.refused = body_too_large();
        return framing;
    }
    // A length of 0 counts as no body, so nothing is waited for and no continue is expected.
    framing.body = length > 0 ? RequestFraming::Body::Length : RequestFraming::Body::None;
    framing.length = length;
    return framing;
}

RequestFraming body_framing(std::string_view method, const Headers& headers, std::size_t max_body) {
    // Transfer-Encoding is looked at first; when it is present, Content-Length plays no part in
    // the framing.
    if (const std::optional<std::string> coding = header_value(headers, "Transfer-Encoding")) {
        RequestFraming framing;
        // The whole value is compared, so a list such as "gzip, chunked" is refused too.
        if (foundation::text::to_lower_ascii(*coding) != "chunked") {
            framing.refused = Response::text(501, "Not Implemented: the only transfer coding understood is chunked");
        } else if (method == "OPTIONS") {
            // The library reads an OPTIONS body whole before routing, past any cap.
            framing.refused = Response::text(411, "Length Required: an OPTIONS body needs a Content-Length");
        } else {
            framing.body = RequestFraming::Body::Chunked;
        }
        return framing;
    }
    if (const std::optional<std::string> length = header_value(headers, "Content-Length")) return length_framing(*length, max_body);
    return {};
}

}  // namespace

// "\n\r\n" is the end of one line followed by an empty one. Bytes that open with "\r\n" have no
// line before it and need their own test.
bool head_complete(std::string_view bytes) { return bytes.starts_with("\r\n") || bytes.find("\n\r\n") != std::string_view::npos; }

RequestFraming frame_request(std::string_view bytes, std::size_t max_body) {
    // A head that is only an empty line goes on as it is; the library refuses it.
    if (bytes.starts_with("\r\n")) return RequestFraming{.head_length = 2};
    // Requires head_complete(bytes) to be true: without a match, find gives npos and the sum wraps
    // round to 2. The 3 takes in the matched "\n\r\n", so the body starts right at head_length.
    const std::size_t head_length = bytes.find("\n\r\n") + 3;
    const Headers headers = header_lines(bytes.substr(0, head_length));
    RequestFraming framing;
    if (std::optional<Response> refused = refused_header_lines(headers)) {
        framing.refused = std::move(refused);
    } else {
        // The method is the text before the first space of the request line.
        framing = body_framing(bytes.substr(0, bytes.find(' ')), headers, max_body);
    }
    // Set after the branches, since body_framing returns a fresh framing that replaces the earlier
    // one.
    framing.head_length = head_length;
    const std::optional<std::string> expect = header_value(headers, "Expect");
    // A refused request keeps Body::None, so it never asks the client to go on and send its body.
    framing.expects_continue = framing.body != RequestFraming::Body::None && expect &&
                               foundation::text::to_lower_ascii(*expect) == "100-continue";
    return framing;
}

// A state machine over size line, data and trailer. at_ is an index into `body`, so each call must
// pass the same bytes from the start of the body with new ones only appended. More leaves at_ at
// the first unfinished part, and the next call resumes there without rereading finished chunks.
ChunkedBodyScan::State ChunkedBodyScan::scan(std::string_view body) {
    for (;;) {
        if (part_ == Part::Data) {
            // The chunk's data and the line end after it.
            const std::size_t data_end = at_ + chunk_left_;
            // For "5\r\nhello\r\n" the size line leaves at_ at 3, so data_end is 8, the "\r";
            // line_end is 9 and the next size line starts at 10. A lone "\n" after the data is
            // accepted as well.
            if (body.size() < data_end + 1) return State::More;
            const std::size_t line_end = body[data_end] == '\r' ? data_end + 1 : data_end;
            if (body.size() <= line_end) return State::More;
            if (body[line_end] != '\n') return State::Malformed;
            at_ = line_end + 1;
            part_ = Part::SizeLine;
            continue;
        }
        const std::size_t newline = body.find('\n', at_);
        // An unfinished line is limited too, so waiting for its end cannot buffer without bound.
        if (newline == std::string_view::npos) return body.size() - at_ > kMaxFramingLine ? State::Malformed : State::More;
        if (newline - at_ > kMaxFramingLine) return State::Malformed;
        const std::string_view line = trim_blanks(body.substr(at_, newline - at_));
        at_ = newline + 1;
        if (part_ == Part::Trailer) {
            // at_ is already past this empty line, which is what makes end() the full length: 5
            // for "0\r\n\r\n".
            if (line.empty()) return State::Done;
            continue;
        }
        // chunk-size [ ; extensions ]
        const std::string_view size_text = trim_blanks(line.substr(0, line.find(';')));
        // The size is hexadecimal and anything from ";" on is ignored: "1a;name=x" gives 26.
        std::size_t size = 0;
        const auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        if (size_text.empty() || end != size_text.data() + size_text.size()) {
            return error == std::errc::result_out_of_range ? State::TooLarge : State::Malformed;
        }
        // decoded_ never exceeds max_body_, so the subtraction cannot wrap, whereas adding size to
        // decoded_ could. With a cap of 10 and 8 decoded, a chunk of 2 still fits and one of 3
        // does not.
        if (size > max_body_ - decoded_) return State::TooLarge;
        decoded_ += size;
        // A zero-size chunk is the last; only trailer lines follow it.
        if (size == 0) {
            part_ = Part::Trailer;
        } else {
            chunk_left_ = size;
            part_ = Part::Data;
        }
    }
}

}  // namespace plumewise::framework::api
