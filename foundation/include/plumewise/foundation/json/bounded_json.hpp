#pragma once

// JSON that comes from outside the program: a client's message, a request body, a service's
// answer, a file another program wrote. nlohmann builds a document without recursing, but copying,
// printing and comparing one recurse once per level, so a few hundred kilobytes of `[` would
// exhaust the stack later. Every such reader parses through this one limit instead.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::foundation::json {

/// Arrays and objects nested deeper than this are refused while parsing.
inline constexpr std::size_t kMaxJsonDepth = 128;

/// Text that is not JSON, or JSON nested too deep; the message carries no library tag.
class JsonInputError : public std::runtime_error {
public:
    enum class Kind { Syntax, TooDeep };
    JsonInputError(Kind kind, const std::string& message, std::string reason = {}, std::size_t bytes_read = 0)
        : std::runtime_error(message), kind_(kind), reason_(reason.empty() ? message : std::move(reason)),
          bytes_read_(bytes_read) {}
    Kind kind() const { return kind_; }
    /// The message without the parser's own "parse error at line L, column C: " in front.
    const std::string& reason() const { return reason_; }
    /// The bytes of the text read when the parser stopped, the offending one included.
    std::size_t bytes_read() const { return bytes_read_; }

private:
    Kind kind_;
    std::string reason_;
    std::size_t bytes_read_;
};

/// The document of `text`, its arrays and objects nested at most `max_depth` levels. `also`, when
/// given, sees every parse event first; what it throws goes through unchanged. Throws
/// JsonInputError.
nlohmann::json parse_bounded_json(std::string_view text, const nlohmann::json::parser_callback_t& also = nullptr,
                                  std::size_t max_depth = kMaxJsonDepth);

/// A parse event together with the bytes of the text read so far: just past the event's token,
/// and one byte further after a number that is not at the end of the text.
using LocatedCallback = std::function<bool(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed,
                                           std::size_t bytes_read)>;

/// As parse_bounded_json, for callers that place what they refuse.
nlohmann::json parse_bounded_json_located(std::string_view text, const LocatedCallback& also,
                                          std::size_t max_depth = kMaxJsonDepth);

}  // namespace plumewise::foundation::json
