#pragma once

// JSON that comes from outside the program: a client's message, a request body, a service's
// answer, a file another program wrote. nlohmann builds a document without recursing, but copying,
// printing and comparing one recurse once per level, so a few hundred kilobytes of `[` would
// exhaust the stack later. Every such reader parses through this one limit instead.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework::json_input {

/// Arrays and objects nested deeper than this are refused while parsing.
inline constexpr std::size_t kMaxJsonDepth = 128;

/// Text that is not JSON, or JSON nested too deep; the message carries no library tag.
class JsonInputError : public std::runtime_error {
public:
    enum class Kind { Syntax, TooDeep };
    JsonInputError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// The document of `text`, its arrays and objects nested at most `max_depth` levels. `also`, when
/// given, sees every parse event first; what it throws goes through unchanged. Throws
/// JsonInputError.
nlohmann::json parse_bounded_json(std::string_view text, const nlohmann::json::parser_callback_t& also = nullptr,
                                  std::size_t max_depth = kMaxJsonDepth);

}  // namespace plumewise::framework::json_input
