/*
 * Parses JSON text under a nesting limit by running its own callback ahead of the caller's. Syntax
 * errors and excessive depth both reach the caller as `JsonInputError`.
 */
#include "plumewise/framework/json/bounded_json.hpp"

namespace plumewise::framework::json_input {

using nlohmann::json;

json parse_bounded_json(std::string_view text, const json::parser_callback_t& also, std::size_t max_depth) {
    // `depth` counts the containers around the event, so an opening one is at `depth + 1`.
    const json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json& parsed) {
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // With a limit of 2, `[[1]]` passes because its inner array opens at depth 1, while
        // `[[[1]]]` is refused at depth 2.
        if (opens && static_cast<std::size_t>(depth) >= max_depth) {
            throw JsonInputError(JsonInputError::Kind::TooDeep,
                                 "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels");
        }
        return also ? also(depth, event, parsed) : true;
    };
    try {
        return json::parse(text.begin(), text.end(), bounded);
    } catch (const json::parse_error& error) {
        const std::string message = error.what();
        // The library starts its messages with a bracketed tag; the text after "] " is kept.
        const std::size_t tag_end = message.find("] ");
        throw JsonInputError(JsonInputError::Kind::Syntax,
                             tag_end == std::string::npos ? message : message.substr(tag_end + 2));
    }
}

}  // namespace plumewise::framework::json_input
