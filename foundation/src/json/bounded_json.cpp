#include "plumewise/foundation/json/bounded_json.hpp"

#include <iterator>

namespace plumewise::foundation::json {

using nlohmann::json;

namespace {

// Walks the text for the parser and keeps count of how far it got, which nlohmann tells only
// in its own errors.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* begin, const char* at, std::size_t* read) : begin_(begin), at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        *read_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* begin_;
    const char* at_;
    std::size_t* read_;
};

// nlohmann's texts begin with a tag, "[json.exception.parse_error.101] ".
std::string untagged(const std::exception& error) {
    const std::string message = error.what();
    const std::size_t tag_end = message.find("] ");
    return tag_end == std::string::npos ? message : message.substr(tag_end + 2);
}

// nlohmann's text is "parse error at line L, column C: {reason}" or "parse error: {reason}".
std::string reason_of(const std::string& message) {
    if (!message.starts_with("parse error")) return message;
    const std::size_t colon = message.find(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace

json parse_bounded_json(std::string_view text, const json::parser_callback_t& also, std::size_t max_depth) {
    if (!also) return parse_bounded_json_located(text, nullptr, max_depth);
    return parse_bounded_json_located(
        text, [&](int depth, json::parse_event_t event, json& parsed, std::size_t) { return also(depth, event, parsed); },
        max_depth);
}

json parse_bounded_json_located(std::string_view text, const LocatedCallback& also, std::size_t max_depth) {
    std::size_t read = 0;
    // `depth` counts the containers around the event, so an opening one is at `depth + 1`.
    const json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json& parsed) {
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= max_depth) {
            const std::string message = "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels";
            throw JsonInputError(JsonInputError::Kind::TooDeep, message, message, read);
        }
        return also ? also(depth, event, parsed, read) : true;
    };
    try {
        return json::parse(CountingIterator(text.data(), text.data(), &read),
                           CountingIterator(text.data(), text.data() + text.size(), &read), bounded);
    } catch (const json::parse_error& error) {
        const std::string message = untagged(error);
        throw JsonInputError(JsonInputError::Kind::Syntax, message, reason_of(message), error.byte);
    } catch (const json::out_of_range& error) {
        // A number past the double range ("1e400") is refused by the library as out of range, not
        // as a parse error; to a reader of outside input it is malformed text all the same.
        const std::string message = untagged(error);
        throw JsonInputError(JsonInputError::Kind::Syntax, message, reason_of(message), read);
    }
}

}  // namespace plumewise::foundation::json
